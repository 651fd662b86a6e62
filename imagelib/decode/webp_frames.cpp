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

// libwebp composites onto a canvas of its own; each frame is copied from there.
class WebpSource final : public FrameSource {
public:
    WebpSource(Bytes bytes, const WebPAnimDecoderOptions& options)
        : data_{bytes.data(), bytes.size()} {
        decoder_.reset(WebPAnimDecoderNew(&data_, &options));
        WebPAnimInfo info;
        if (!decoder_ || !WebPAnimDecoderGetInfo(decoder_.get(), &info)) {
            decoder_.reset();
            return;
        }
        // libwebp keeps a canvas of its own and the one before.
        const uint64_t canvas = uint64_t(info.canvas_width) * info.canvas_height * 4;
        info_ =
            AnimationInfo{int32_t(info.canvas_width), int32_t(info.canvas_height),
                          int32_t(info.loop_count & 0xFFFF), int64_t(info.frame_count), 2 * canvas};
    }
    bool Ready() const { return decoder_ != nullptr; }

    ReadOutcome Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs, bool* ended) override {
        *delayMs = 0;
        *ended = !WebPAnimDecoderHasMoreFrames(decoder_.get());
        if (*ended) return ReadOutcome::Done();
        uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder_.get(), &frame, &timestamp))
            return ReadOutcome::Refuse(kCorruptWebp);
        *delayMs = timestamp - previous_;
        previous_ = timestamp;
        const std::size_t rowBytes = std::size_t(info_.width) * 4;
        for (int32_t y = 0; y < info_.height; ++y)
            std::memcpy(canvas + std::size_t(y) * pitch, frame + y * rowBytes, rowBytes);
        return ReadOutcome::Done();
    }

private:
    WebPData data_;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder_;
    int previous_ = 0;
};

ReadOutcome OpenWebp(Bytes bytes, SourcePtr& source) {
    const WebPData data{bytes.data(), bytes.size()};
    {
        const std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemux(&data));
        if (!demuxer) return ReadOutcome::Refuse(kCorruptWebp);
        const uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
        const uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
        // libwebp keeps two canvases of its own.
        if (!FramesFit(2, width, height)) return ReadOutcome::Refuse(kTooManyFramePixels);
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return ReadOutcome::Refuse(kCorruptWebp);
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    auto webp = MakeSource<WebpSource>(bytes, options);
    if (!webp) return ReadOutcome::Declined();
    if (!static_cast<const WebpSource&>(*webp).Ready()) return ReadOutcome::Refuse(kCorruptWebp);
    source = std::move(webp);
    return ReadOutcome::Done();
}

}  // namespace

extern const AnimationReader kWebpAnimationReader{"webp", IsAnimatedWebp, OpenWebp};

}  // namespace imagelib::decode
