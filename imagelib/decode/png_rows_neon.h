#pragma once
// The NEON forms of the PNG reader's row work (AArch64, where NEON is always
// there), behind UnfilterPngRow and PngSamplesToBgra at PngSimd::Neon.
#include <cstddef>
#include <cstdint>

namespace imagelib::decode {

// Undoes `filter` on one row as UnfilterPngRow does (same buffers); false, with
// nothing written, where there is no NEON form (the plain one then runs).
bool UnfilterPngRowNeon(int filter, int bpp, const uint8_t* raw, const uint8_t* prior, uint8_t* cur,
                        std::size_t count);

// The first pixels of a row of samples into B, G, R, A, 16 at a time; returns how
// many it did (the plain form does the rest).
int32_t PngSamplesToBgraNeon(int channels, const uint8_t* samples, uint8_t* out, int32_t width);

}  // namespace imagelib::decode
