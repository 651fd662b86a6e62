#pragma once
// Drawing a picture opaque: its transparent parts over a grey checkerboard.
#include "viewer/pixels.h"

namespace viewer {

constexpr int32_t kCheckerSquare = 8;  // pixels along a square's side
constexpr uint8_t kCheckerLight = 0xCC;
constexpr uint8_t kCheckerDark = 0x99;

// The checkerboard's grey at (x, y), counted from the picture's top-left corner.
uint8_t CheckerLevel(int32_t x, int32_t y);

// Writes picture over the checkerboard into rows of 4-byte pixels (dest, rows
// destPitch bytes apart, as large as the picture): each channel
// (colour × alpha + grey × (255 − alpha)) / 255, rounded; alpha 255. The
// picture's top-left pixel lies at (originX, originY) of the checkerboard, so
// that a part of a larger picture keeps the squares where they are.
void ComposeOverCheckerboard(const PixelView& picture, uint8_t* dest, int32_t destPitch,
                             int32_t originX = 0, int32_t originY = 0);

}  // namespace viewer
