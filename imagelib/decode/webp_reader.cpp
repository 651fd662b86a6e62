// WebP through libwebp: lossy, lossless and alpha, decoded straight into the
// B, G, R, A rows; an animation's first frame through libwebpdemux's decoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "imagelib/core/texts.h"
#include "imagelib/decode/library_support.h"

namespace imagelib::decode {
namespace {

using library::Owned;
using AnimationDecoder = Owned<WebPAnimDecoder, WebPAnimDecoderDelete>;

bool MatchesWebp(Bytes head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

bool ReadFeatures(Bytes bytes, WebPBitstreamFeatures& features) {
    return WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK;
}

ReadOutcome WebpInfo(Bytes bytes, PictureInfo& info) {
    WebPBitstreamFeatures features;
    if (!ReadFeatures(bytes, features)) return ReadOutcome::Refuse(text::kCorruptWebp);
    info.width = features.width;
    info.height = features.height;
    info.channels = features.has_alpha ? 4 : 3;
    return ReadOutcome::Done();
}

// Every frame of an animation is composited on the canvas by the demuxing
// decoder, which keeps that canvas itself; the first one is copied out.
ReadOutcome DecodeFirstFrame(Bytes bytes, int32_t width, int32_t height, ImageTarget& target) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return ReadOutcome::Refuse(text::kCorruptWebp);
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    AnimationDecoder decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo animation;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &animation) ||
        int64_t{animation.canvas_width} != width || int64_t{animation.canvas_height} != height)
        return ReadOutcome::Refuse(text::kCorruptWebp);
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        return ReadOutcome::Refuse(text::kCorruptWebp);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(width, height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * pitch, canvas + y * rowBytes, rowBytes);
    return ReadOutcome::Done();
}

// A target that reduces the picture gets it at that size from libwebp's own
// scaling, which averages the area each pixel covers as it decodes.
ReadOutcome DecodeScaled(Bytes bytes, ImageTarget& target) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return ReadOutcome::Refuse(text::kCorruptWebp);
    config.options.use_scaling = 1;
    config.options.scaled_width = target.reduceWidth;
    config.options.scaled_height = target.reduceHeight;
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(target.reduceWidth, target.reduceHeight, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rows;
    config.output.u.RGBA.stride = pitch;
    config.output.u.RGBA.size = std::size_t(pitch) * std::size_t(target.reduceHeight);
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? ReadOutcome::Done() : ReadOutcome::Refuse(text::kCorruptWebp);
}

// The bitstream must have info's size, which the limits checked.
ReadOutcome WebpDecode(Bytes bytes, const PictureInfo& info, ImageTarget& target) {
    WebPBitstreamFeatures features;
    if (!ReadFeatures(bytes, features) || features.width != info.width ||
        features.height != info.height)
        return ReadOutcome::Refuse(text::kCorruptWebp);
    if (features.has_animation) return DecodeFirstFrame(bytes, info.width, info.height, target);
    if (target.reduceWidth > 0 && target.reduceHeight > 0 &&
        (target.reduceWidth < info.width || target.reduceHeight < info.height))
        return DecodeScaled(bytes, target);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(info.width, info.height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    const std::size_t size =
        static_cast<std::size_t>(pitch) * static_cast<std::size_t>(info.height);
    if (WebPDecodeBGRAInto(bytes.data(), bytes.size(), rows, size, pitch) == nullptr)
        return ReadOutcome::Refuse(text::kCorruptWebp);
    return ReadOutcome::Done();
}

}  // namespace

// cwebp's lossless flat picture of 11000 × 11000 comes to 26000 pixels a byte
// (VP8L spends no bits on a pixel its one-symbol trees predict); ten times that.
extern const Reader kWebpReader{"webp", MatchesWebp, WebpInfo, WebpDecode, 1u << 18};

}  // namespace imagelib::decode
