#pragma once
// Pictures turned in quarters, for the view only (the file stays as it is).
#include "viewer/pixels.h"

namespace viewer {

// The picture turned `quarters` quarter turns clockwise (0 to 3; others taken
// modulo 4, below 0 anticlockwise).
PixelBlock RotateQuarters(const PixelView& picture, int32_t quarters);

// The size after `quarters` quarter turns.
Size RotatedSize(Size size, int32_t quarters);

// quarters in 0 to 3.
int32_t NormalQuarters(int32_t quarters);

}  // namespace viewer
