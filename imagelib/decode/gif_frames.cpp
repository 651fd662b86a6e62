// Animated GIF: the own decoder's pictures, one at a time. The file's blocks are
// walked first for the canvas, the loop count and the number of frames.
#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/gif_decoder.h"

namespace imagelib::decode {
namespace {

class GifSource final : public FrameSource {
public:
    GifSource(Bytes bytes, const gif::Layout& layout) : decoder_(bytes, layout) {
        // The copy of the canvas an image disposed to the previous picture needs.
        const uint64_t saved =
            layout.restoresPrevious ? uint64_t(layout.width) * uint64_t(layout.height) * 4 : 0;
        info_ = AnimationInfo{layout.width, layout.height, layout.loops, layout.frames,
                              saved + gif::Decoder::kWorkingBytes};
    }

    ReadOutcome Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs, bool* ended) override {
        *delayMs = 0;
        *ended = false;
        switch (decoder_.Next(canvas, pitch, delayMs)) {
            case gif::Step::Frame: return ReadOutcome::Done();
            case gif::Step::End: *ended = true; return ReadOutcome::Done();
            case gif::Step::NoMemory: break;
        }
        return ReadOutcome::Declined();
    }

private:
    gif::Decoder decoder_;
};

bool IsGif(Bytes bytes) {
    return gif::IsGif(bytes);
}

ReadOutcome OpenGif(Bytes bytes, SourcePtr& source) {
    gif::Layout layout;
    if (!gif::WalkFile(bytes, layout)) return ReadOutcome::Refuse(text::kCorruptGif);
    source = MakeSource<GifSource>(bytes, layout);
    return source ? ReadOutcome::Done() : ReadOutcome::Declined();
}

}  // namespace

extern const AnimationReader kGifAnimationReader{"gif", IsGif, OpenGif};

}  // namespace imagelib::decode
