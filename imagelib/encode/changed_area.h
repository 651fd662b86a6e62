#pragma once
// Where one frame of an animation differs from the one before: what an encoder
// writes of it.
#include <cstdint>

#include "imagelib/core/pixel_rows.h"

namespace imagelib::encode {

struct Area {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every 4-byte pixel that differs; empty (no
// width) when the frames are the same.
Area ChangedArea(const PixelRows& before, const PixelRows& now);

}  // namespace imagelib::encode
