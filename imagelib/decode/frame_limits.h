#pragma once
// The picture limit for animations: every frame is a whole picture, so the limit
// holds for the sum of their pixels.
#include <cstdint>

#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {

inline constexpr const char* kTooManyFramePixels = text::kTooLarge;

constexpr bool FramesFit(int64_t frames, int64_t width, int64_t height) {
    if (frames < 0 || width < 0 || height < 0) return false;
    if (width == 0 || height == 0) return true;
    return frames <= kMaxPicturePixels / width / height;
}

}  // namespace imagelib::decode
