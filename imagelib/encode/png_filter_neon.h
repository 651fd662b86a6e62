#pragma once
// The NEON form of the PNG writer's filter kernels (AArch64), behind FilterPngRow
// at FilterSimd::Neon; the same kernels as the x86 levels (png_filter_kernels.inc).
#include <cstddef>
#include <cstdint>

namespace imagelib::encode::neon {

// Adds every filter's sum of magnitudes over bytes [bpp, end) and returns end.
std::size_t SumBody(const uint8_t* row, const uint8_t* prior, std::size_t bpp, std::size_t rowBytes,
                    uint64_t* sums);
// Writes filter 1-4's bytes [bpp, end), end as SumBody gave it.
void WriteBody(int filter, const uint8_t* row, const uint8_t* prior, std::size_t bpp,
               std::size_t end, uint8_t* out);

}  // namespace imagelib::encode::neon
