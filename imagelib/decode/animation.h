#pragma once
// Animations: every frame of an animated GIF, WebP or APNG, each a whole picture
// composited as a player shows it; any other picture is one frame.
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// Where the frames go, in order. The sink keeps the picture limits over the sum of
// all frames.
class FrameSink {
public:
    // Rows for the next frame (B, G, R, A, `*pitch` bytes apart), shown for delayMs
    // milliseconds; null when the limits or the memory say no.
    virtual uint8_t* AddFrame(int32_t width, int32_t height, int32_t delayMs, int32_t* pitch) = 0;
    // How often the animation plays: 0 for ever (the default).
    virtual void SetLoopCount(int32_t loops) = 0;

protected:
    ~FrameSink() = default;
};

struct AnimationReader {
    const char* name;
    // Sees the whole input: some containers say they are animated only past their header.
    bool (*matches)(Bytes bytes);
    ReadOutcome (*frames)(Bytes bytes, FrameSink& sink);
};

// The frames of an animation, or the single picture of anything else readable.
ReadOutcome ReadFrames(Bytes bytes, FrameSink& sink);

}  // namespace imagelib::decode
