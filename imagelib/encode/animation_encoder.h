#pragma once
// The encoders behind SaveAnimationFile: one per format, chosen by the file name's
// extension. Each takes the frames as the caller holds them (32-bit B, G, R, A
// image buffers of one size) and gives the whole file in memory.
#include <cstdint>

#include "imagelib/core/pixel_rows.h"
#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {

struct AnimationFrames {
    int32_t width = 0, height = 0, count = 0;
    int32_t loops = 0;  // how often it plays: 0 for ever
    const ImageHeader* const* frames = nullptr;
    const int32_t* delays = nullptr;  // milliseconds

    PixelRows Frame(int32_t index) const { return RowsOf(*frames[index]); }
};

using AnimationEncodeFunction = EncodeResult (*)(const AnimationFrames& frames, int32_t quality);

struct AnimationEncoder {
    const char* name;
    int32_t maxSide;
    AnimationEncodeFunction encode;  // null when this build cannot write the format
};

// The encoder for a file name's extension (case-insensitive), or null.
const AnimationEncoder* FindAnimationEncoderForFile(const char* fileName);

}  // namespace imagelib::encode
