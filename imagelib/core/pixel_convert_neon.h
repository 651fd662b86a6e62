#pragma once
// The NEON forms of pixel_convert.cpp's row conversions (AArch64, where NEON is
// always there), 16 pixels at a time; each finishes its row with the plain form
// it is given.
#include <cstddef>
#include <cstdint>

namespace imagelib::neon {

using RowFunction = void (*)(uint8_t* dest, const uint8_t* source, int32_t width);
using ShiftFunction = void (*)(uint8_t* destEnd, const uint8_t* sourceEnd, std::size_t pixels);

// Red and blue exchanged in 4-byte pixels (dest may be source).
void SwapRedBlueRow(uint8_t* dest, const uint8_t* source, int32_t width, RowFunction plain);
// The same from the row ends backwards, for pixels moved up over themselves.
void ShiftRedBlueBack(uint8_t* destEnd, const uint8_t* sourceEnd, std::size_t pixels,
                      ShiftFunction plain);
// B, G, R, A pixels to 3 bytes: R, G, B (swap) or B, G, R.
void ThreeBytesRow(bool swap, uint8_t* dest, const uint8_t* source, int32_t width,
                   RowFunction plain);
// B, G, R, A pixels to native 5-6-5 words.
void PackRGB565Row(uint8_t* dest, const uint8_t* source, int32_t width, RowFunction plain);

}  // namespace imagelib::neon
