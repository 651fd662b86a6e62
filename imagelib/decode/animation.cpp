// The animation readers, tried in turn; anything else readable is one frame.
#include "imagelib/decode/animation.h"

#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {

// Picks the source that plays a file's frames. OpenFrames reads the still picture's info first,
// then hands the bytes to the first reader in the table that matches; with no match, a StillSource
// yields the picture once and then reports the end. WorkingMemoryFits separately checks a source's
// info against the working-memory limit.
extern const AnimationReader kGifAnimationReader;
extern const AnimationReader kApngAnimationReader;
extern const AnimationReader kAniAnimationReader;
#if IMAGELIB_WITH_WEBP
extern const AnimationReader kWebpAnimationReader;
#endif
#if IMAGELIB_WITH_AVIF
extern const AnimationReader kAvifAnimationReader;
#endif

namespace {

constexpr const AnimationReader* kAnimationReaders[] = {
    &kGifAnimationReader,  &kApngAnimationReader, &kAniAnimationReader,
#if IMAGELIB_WITH_WEBP
    &kWebpAnimationReader,
#endif
#if IMAGELIB_WITH_AVIF
    &kAvifAnimationReader,
#endif
};

// A still picture, decoded straight onto the canvas as the one frame.
class StillSource final : public FrameSource {
public:
    StillSource(Bytes bytes, const PictureInfo& picture) : bytes_(bytes) {
        info_ = AnimationInfo{picture.width, picture.height, 0, 1};
    }

    ReadOutcome Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs, bool* ended) override {
        *delayMs = 0;
        *ended = done_;
        if (done_) return ReadOutcome::Done();
        // Set before decoding, so a failed decode is not tried again: the next call reports the
        // end.
        done_ = true;
        Canvas target(canvas, pitch, info_);
        return DecodeInto(bytes_, target);
    }

private:
    class Canvas final : public ImageTarget {
    public:
        Canvas(uint8_t* rows, int32_t pitch, const AnimationInfo& info)
            : rows_(rows), pitch_(pitch), info_(info) {}
        uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t,
                              std::size_t*) override {
            // The caller's canvas is laid out for Info's size, so a decode asking for another size
            // gets no rows.
            if (width != info_.width || height != info_.height) return nullptr;
            *pitch = pitch_;
            return rows_;
        }

    private:
        uint8_t* rows_;
        int32_t pitch_;
        const AnimationInfo& info_;
    };

    Bytes bytes_;
    bool done_ = false;
};

}  // namespace

bool WorkingMemoryFits(const AnimationInfo& info, uint64_t canvases) {
    const uint64_t canvas = uint64_t(info.width) * uint64_t(info.height) * 4;
    // Dividing first keeps canvas * canvases from overflowing and the subtraction below from
    // wrapping: with a limit of 100 and a canvas of 40, 3 canvases exceed 100 / 40 = 2 and fail,
    // while 2 leave 20 for workingBytes.
    if (canvas != 0 && canvases > kMostWorkingBytes / canvas) return false;
    return info.workingBytes <= kMostWorkingBytes - canvas * canvases;
}

ReadOutcome OpenFrames(Bytes bytes, SourcePtr& source) {
    PictureInfo canvas;
    const ReadOutcome still = ReadInfo(bytes, canvas);
    for (const AnimationReader* reader : kAnimationReaders) {
        if (!reader->matches(bytes)) continue;
        // The first match is final: if its open fails, that outcome is returned, with no fallback
        // to a still.
        return still.status == ReadStatus::Decoded ? reader->open(bytes, source) : still;
    }
    if (still.status != ReadStatus::Decoded) return still;
    source = MakeSource<StillSource>(bytes, canvas);
    return source ? ReadOutcome::Done() : ReadOutcome::Declined();
}

}  // namespace imagelib::decode
