#pragma once
// The PNG writer's row filtering: per row, the filter (0-4) whose bytes have the
// least sum of magnitudes taken as signed bytes, lowest type on a tie (the choice
// stb_image_write makes), in a plain form and in vector forms for the processor
// levels below: picked at run time on x86, NEON always on AArch64.
#include <cstddef>
#include <cstdint>

namespace imagelib::encode {

enum class FilterSimd : uint8_t { Scalar, Sse2, Avx2, Neon };

// The best level this processor runs (Neon on AArch64, Scalar off x86 and AArch64).
FilterSimd BestFilterSimd();

// Filters one row of `rowBytes` bytes, `bpp` (1-4) bytes a pixel, into `out`: the
// filter type, then the row's filtered bytes (rowBytes + 1 in all). `prior` is the
// row above, unfiltered, or null for the first row (read as zeros).
void FilterPngRow(FilterSimd simd, const uint8_t* row, const uint8_t* prior, int bpp,
                  std::size_t rowBytes, uint8_t* out);

// As FilterPngRow, with the filter given (0-4) rather than chosen.
constexpr int kFilterSub = 1, kFilterUp = 2;
void FilterPngRowAs(FilterSimd simd, int filter, const uint8_t* row, const uint8_t* prior, int bpp,
                    std::size_t rowBytes, uint8_t* out);

}  // namespace imagelib::encode
