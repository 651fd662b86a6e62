// LoadRGBAAnimationFile, LoadRGBAAnimationMemory, DestroyAnimation.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/frame_limits.h"
#include "imagelib/imagelib.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

// Loads a whole animation in one call, from a file or from memory, into separately allocated
// frames that the caller then owns. The load functions check their arguments and pass the bytes to
// ReadAllFrames, which has the source composite each frame on one canvas and copies it into
// AnimationFrames. Finish then either sets the failure text or turns the collected frames into an
// ImageAnimation. Until that hand-over AnimationFrames owns the images, so a load that fails
// midway releases them on return.
struct FrameReleaser {
    void operator()(ImageHeader* frame) const { ReleaseImageBlock(frame); }
};

// The frames of one load, as image buffers, with their delays; released unless
// handed over.
class AnimationFrames final {
public:
    AnimationFrames() = default;
    AnimationFrames(const AnimationFrames&) = delete;
    AnimationFrames& operator=(const AnimationFrames&) = delete;
    ~AnimationFrames() {
        for (ImageHeader* frame : frames_) ReleaseImageBlock(frame);
    }

    // Returns the rows of a new frame for the caller to fill, or null when the frame does not fit
    // or memory runs out. The image belongs to this object from the push_back on.
    uint8_t* AddFrame(int32_t width, int32_t height, int32_t delayMs, int32_t* pitch) {
        if (width < 1 || height < 1 || !decode::FramesFit(1, width, height)) return nullptr;
        pixels_ += int64_t{width} * height;
        // The running total is tested as a picture one pixel wide: after three frames of 100 x 50
        // it is 1 x 15000. This bounds a source that gives more frames than it announced.
        if (!decode::FramesFit(1, 1, pixels_)) return nullptr;
        if (frames_.size() == frames_.capacity() && !Grow()) return nullptr;
        ImageHeader* frame = AllocateImageBlock(width, height, 4);
        if (frame == nullptr) return nullptr;
        frames_.push_back(frame);
        delays_.push_back(delayMs < 0 ? 0 : delayMs);
        *pitch = frame->pitch;
        return ImagePixels(frame);
    }
    void SetLoopCount(int32_t loops) { loops_ = loops < 0 ? 0 : loops; }

    // The animation for the caller; null (everything released) when memory runs out.
    ImageAnimation* HandOver() {
        const std::size_t count = frames_.size();
        std::unique_ptr<ImageAnimation, BlockReleaser> animation(
            static_cast<ImageAnimation*>(Allocate(sizeof(ImageAnimation))));
        std::unique_ptr<ImageHeader*, BlockReleaser> frames(
            static_cast<ImageHeader**>(Allocate(count * sizeof(ImageHeader*))));
        std::unique_ptr<int32_t, BlockReleaser> delays(
            static_cast<int32_t*>(Allocate(count * sizeof(int32_t))));
        // Returning here leaves frames_ filled, so the destructor still releases the images.
        if (!animation || !frames || !delays || count == 0) return nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            frames.get()[i] = frames_[i];
            delays.get()[i] = delays_[i];
        }
        // The caller's array owns the images now; left in frames_, they would be released a second
        // time by the destructor.
        frames_.clear();
        *animation = ImageAnimation{int32_t(count), frames.release(), delays.release(), loops_};
        return animation.release();
    }

private:
    // The vectors grow from the heap (not through the library's allocator), so a
    // failed growth is caught here rather than thrown at the caller.
    bool Grow() {
        try {
            // Asks for 4 places when empty and, if it got just those, for 4 * 2 + 4 = 12 at the
            // fifth frame. delays_ follows the capacity obtained, so AddFrame need only test
            // frames_.
            frames_.reserve(frames_.size() * 2 + 4);
            delays_.reserve(frames_.capacity());
            return true;
        } catch (...) {
            return false;
        }
    }

    std::vector<ImageHeader*> frames_;
    std::vector<int32_t> delays_;
    int64_t pixels_ = 0;
    int32_t loops_ = 0;
};

// Every frame of the source, each copied from the canvas it is composited on.
decode::ReadOutcome ReadAllFrames(decode::Bytes bytes, AnimationFrames& frames) {
    decode::SourcePtr source;
    const decode::ReadOutcome opened = decode::OpenFrames(bytes, source);
    if (opened.status != decode::ReadStatus::Decoded) return opened;
    const decode::AnimationInfo& info = source->Info();
    // Known up front, the sum of the frames is refused before any is decoded.
    // The frames, the canvas they are copied from and the source's own memory
    // are held to the working memory a load may have.
    const int64_t count = std::max<int64_t>(info.frames, 1);
    // One more than the frames is counted for the canvas: 10 frames need room for 11. A source
    // that announces fewer than one frame counts as one, and AddFrame's running total does the
    // limiting.
    if (!decode::FramesFit(count, info.width, info.height) ||
        !decode::WorkingMemoryFits(info, uint64_t(count) + 1))
        return decode::ReadOutcome::Refuse(decode::kTooManyFramePixels);
    frames.SetLoopCount(info.loops);
    std::unique_ptr<ImageHeader, FrameReleaser> canvas(
        AllocateImageBlock(info.width, info.height, 4));
    if (!canvas) return decode::ReadOutcome::Declined();
    for (;;) {
        int32_t delayMs = 0;
        bool ended = false;
        const decode::ReadOutcome step =
            source->Next(ImagePixels(canvas.get()), canvas->pitch, &delayMs, &ended);
        if (step.status != decode::ReadStatus::Decoded) return step;
        // The end comes as a step without a picture, so it is tested before a frame is added.
        if (ended) return decode::ReadOutcome::Done();
        int32_t pitch = 0;
        uint8_t* rows = frames.AddFrame(info.width, info.height, delayMs, &pitch);
        if (rows == nullptr) return decode::ReadOutcome::Declined();
        // The source goes on compositing on the canvas, so each frame needs its own copy. It goes
        // row by row because each block has its own pitch.
        for (int32_t y = 0; y < info.height; ++y)
            std::memcpy(rows + std::size_t(y) * pitch,
                        ImagePixels(canvas.get()) + std::size_t(y) * canvas->pitch,
                        std::size_t(info.width) * 4);
    }
}

ImageAnimation* Finish(decode::ReadOutcome outcome, AnimationFrames& frames,
                       const char* outOfMemory) {
    if (outcome.status == decode::ReadStatus::Refused) {
        SetStatus(outcome.text);
        return nullptr;
    }
    ImageAnimation* animation =
        outcome.status == decode::ReadStatus::Decoded ? frames.HandOver() : nullptr;
    if (animation == nullptr) SetStatus(outOfMemory);
    return animation;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

ImageAnimation* LoadRGBAAnimationFile(const char* fileName) {
    SetStatus(text::kAnimationFileStart);
    if (fileName == nullptr) {
        SetStatus(text::kAnimationFileNoName);
        return nullptr;
    }
    decode::FileBytes file(fileName);
    const decode::ReadOutcome read = decode::ReadForDecode(file, true);
    if (read.status != decode::ReadStatus::Decoded) {
        SetStatus(read.text);
        return nullptr;
    }
    AnimationFrames frames;
    return Finish(ReadAllFrames(file.View(), frames), frames, text::kAnimationFileOutOfMemory);
}

ImageAnimation* LoadRGBAAnimationMemory(const void* buffer, int32_t size) {
    SetStatus(text::kAnimationMemoryStart);
    if (buffer == nullptr) {
        SetStatus(text::kAnimationMemoryNoBuffer);
        return nullptr;
    }
    // This also turns away negative sizes, which the cast to size_t below would make huge.
    if (size < 10) {
        SetStatus(text::kAnimationMemoryBadSize);
        return nullptr;
    }
    AnimationFrames frames;
    const decode::Bytes bytes(static_cast<const uint8_t*>(buffer), std::size_t(size));
    return Finish(ReadAllFrames(bytes, frames), frames, text::kAnimationMemoryOutOfMemory);
}

void DestroyAnimation(ImageAnimation* animation) {
    if (animation == nullptr) return;
    // The images go first, since the loop still reads the frames array; the block holding the
    // array pointers and the count goes last.
    for (int32_t i = 0; i < animation->frameCount; ++i) ReleaseImageBlock(animation->frames[i]);
    Release(animation->frames);
    Release(animation->delays);
    Release(animation);
}
