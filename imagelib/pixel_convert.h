#pragma once
// Every pixel conversion of the library, each in one place.
#include <cstdint>

namespace imagelib {

// Decoded R, G, B, A rows into image-buffer B, G, R, A rows: red and blue change
// places. Exactly width × 4 bytes of each destination row are written; nothing
// happens for a width or height below 1. Source and destination do not overlap.
void CopyRGBAToBGRA(uint8_t* dest, const uint8_t* source, int32_t destPitch,
                    int32_t sourcePitch, int32_t width, int32_t height);

}  // namespace imagelib
