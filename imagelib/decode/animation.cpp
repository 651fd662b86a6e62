// The animation readers, tried in turn; anything else readable is one frame.
#include "imagelib/decode/animation.h"

#include "imagelib/decode/dispatch.h"

namespace imagelib::decode {

extern const AnimationReader kGifAnimationReader;
extern const AnimationReader kApngAnimationReader;
#if IMAGELIB_WITH_WEBP
extern const AnimationReader kWebpAnimationReader;
#endif

namespace {

constexpr const AnimationReader* kAnimationReaders[] = {
    &kGifAnimationReader,
    &kApngAnimationReader,
#if IMAGELIB_WITH_WEBP
    &kWebpAnimationReader,
#endif
};

// A still picture's rows become the animation's one frame.
class SingleFrame final : public ImageTarget {
public:
    explicit SingleFrame(FrameSink& sink) : sink_(sink) {}
    uint8_t* Rows(int32_t width, int32_t height, int32_t* pitch) override {
        return sink_.AddFrame(width, height, 0, pitch);
    }

private:
    FrameSink& sink_;
};

}  // namespace

ReadOutcome ReadFrames(Bytes bytes, FrameSink& sink) {
    for (const AnimationReader* reader : kAnimationReaders) {
        if (!reader->matches(bytes)) continue;
        // An animation is held to what its still picture is: the canvas to the
        // picture limits and to its format's byte budget (the sink then holds the
        // sum of the frames to the limits).
        PictureInfo canvas;
        const ReadOutcome still = ReadInfo(bytes, canvas);
        return still.status == ReadStatus::Decoded ? reader->frames(bytes, sink) : still;
    }
    SingleFrame frame(sink);
    return DecodeInto(bytes, frame);
}

}  // namespace imagelib::decode
