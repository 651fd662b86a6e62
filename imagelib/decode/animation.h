#pragma once
// Animations one frame at a time: every frame of an animated GIF, PNG, WebP, AVIF
// or ANI composited onto a canvas as a player shows it; any other picture is one
// frame. A source holds a few canvases at most, whatever the number of frames.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

struct AnimationInfo {
    int32_t width = 0, height = 0;  // the canvas
    int32_t loops = 0;              // how often it plays: 0 for ever
    int64_t frames = -1;            // as the container says, -1 when it does not
    uint64_t workingBytes = 0;      // what the source holds besides the canvas
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    const AnimationInfo& Info() const { return info_; }

    // Composites the next frame onto `canvas` (Info's size, B, G, R, A, `pitch`
    // bytes a row), which holds the previous frame as this source left it (before
    // the first, anything). Done() with *ended false and the frame's delay, or
    // *ended true after the last frame.
    virtual ReadOutcome Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs, bool* ended) = 0;

protected:
    AnimationInfo info_;
};

// Sources live in the library's heap, so that failures there are tested.
struct SourceDeleter {
    void operator()(FrameSource* source) const {
        source->~FrameSource();
        Release(source);
    }
};
using SourcePtr = std::unique_ptr<FrameSource, SourceDeleter>;

template <typename T, typename... Args>
SourcePtr MakeSource(Args&&... args) {
    void* block = Allocate(sizeof(T));
    return SourcePtr(block == nullptr ? nullptr : new (block) T(std::forward<Args>(args)...));
}

struct AnimationReader {
    const char* name;
    // Sees the whole input: some containers say they are animated only past their header.
    bool (*matches)(Bytes bytes);
    // The source over `bytes`, which stay valid as long as it; Declined() when
    // memory runs out.
    ReadOutcome (*open)(Bytes bytes, SourcePtr& source);
};

// The frames of `bytes` (kept as long as the source): an animation's, or the
// single picture of anything else readable. The canvas is held to the picture
// limits and to the format's byte budget, as the still picture is.
ReadOutcome OpenFrames(Bytes bytes, SourcePtr& source);

// Whether `canvases` canvases of the source's size and its own working memory
// fit in the working memory a load may have.
bool WorkingMemoryFits(const AnimationInfo& info, uint64_t canvases);

}  // namespace imagelib::decode
