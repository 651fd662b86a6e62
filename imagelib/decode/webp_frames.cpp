// Animated WebP through libwebpdemux's animation decoder, which composites each
// frame onto the canvas. The container is read first (canvas size, frame count,
// loop count), so that frames × canvas is held to the picture limit before the
// decoder allocates its canvases.
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/frame_limits.h"

namespace imagelib::decode {
namespace {

// Recognises animated WebP data and hands its frames to a sink as full-canvas BGRA pictures. The
// demuxer's figures must pass the limits before the animation decoder exists; then the loop count
// goes to the sink, followed by the frames in order. Corrupt data found midway ends in a refusal
// after earlier frames have already reached the sink.
constexpr const char* kCorruptWebp = text::kCorruptWebpAnimation;

struct DemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

bool IsAnimatedWebp(Bytes bytes) {
    // The flags byte sits at offset 20, after the 12-byte RIFF header and the chunk's 4-byte tag
    // and 4-byte size, hence at least 21 bytes.
    if (bytes.size() < 21 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WEBPVP8X", 8) != 0)
        return false;
    constexpr uint8_t kAnimationFlag = 0x02;
    return (bytes[20] & kAnimationFlag) != 0;
}

ReadOutcome WebpFrames(Bytes bytes, FrameSink& sink) {
    const WebPData data{bytes.data(), bytes.size()};
    {
        const std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemux(&data));
        if (!demuxer) return ReadOutcome::Refuse(kCorruptWebp);
        const uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
        const uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
        const uint32_t frames = WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT);
        // The decoder keeps two canvases of its own, so even a one-frame file must have room for
        // two.
        if (!FramesFit(frames, width, height) || !FramesFit(2, width, height))
            return ReadOutcome::Refuse(kTooManyFramePixels);
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return ReadOutcome::Refuse(kCorruptWebp);
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return ReadOutcome::Refuse(kCorruptWebp);
    sink.SetLoopCount(int32_t(info.loop_count & 0xFFFF));
    const int32_t width = int32_t(info.canvas_width), height = int32_t(info.canvas_height);
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
            return ReadOutcome::Refuse(kCorruptWebp);
        int32_t pitch = 0;
        // Timestamps are cumulative frame end times, so the difference is this frame's duration:
        // ends at 100 and 250 ms give 100 and 150.
        uint8_t* rows = sink.AddFrame(width, height, timestamp - previous, &pitch);
        if (rows == nullptr) return ReadOutcome::Declined();
        previous = timestamp;
        // The canvas is tightly packed and reused by the decoder for the next frame, while the
        // sink's rows may be padded, so each row is copied now.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(rows + std::size_t(y) * pitch, canvas + std::size_t(y) * width * 4,
                        std::size_t(width) * 4);
    }
    return ReadOutcome::Done();
}

}  // namespace

extern const AnimationReader kWebpAnimationReader{"webp", IsAnimatedWebp, WebpFrames};

}  // namespace imagelib::decode
