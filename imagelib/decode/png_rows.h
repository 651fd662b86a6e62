#pragma once
// The PNG reader's row work: undoing the scanline filters and turning unfiltered
// samples into B, G, R, A pixels, each in a plain form and in vector forms for the
// processor levels below: picked at run time on x86, NEON always on AArch64.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

enum class PngSimd : uint8_t { Scalar, Sse2, Ssse3, Avx2, Neon };

// The best level this processor runs (Neon on AArch64, Scalar off x86 and AArch64).
PngSimd BestPngSimd();

// Bytes a row buffer needs around its `count` bytes: kPngRowFront zero bytes before
// (the "left" and "upper left" neighbours of the first pixel), kPngRowSlack after
// (the vector forms read and write whole vectors past the row's end).
constexpr std::size_t kPngRowFront = 16;
constexpr std::size_t kPngRowSlack = 64;

// Undoes `filter` (0-4) on one row of `count` bytes, `bpp` bytes a pixel (1-8):
// cur = raw + predictor(cur left, prior, prior left). `prior` is the row above,
// unfiltered (zeros for the first row). cur and prior have the front and slack
// bytes above, the front ones zero; raw is readable for kPngRowSlack bytes more.
void UnfilterPngRow(PngSimd simd, int filter, int bpp, const uint8_t* raw, const uint8_t* prior,
                    uint8_t* cur, std::size_t count);

// Undoes `filter` on two rows at once, both filtered alike: raw0's row over
// `prior`, then raw1's over cur0, interleaved so that the serial filters' chains of
// latencies overlap. Buffers as for UnfilterPngRow. False, with nothing written,
// where there is no paired form (the caller then unfilters the rows one by one).
bool UnfilterPngRowPair(PngSimd simd, int filter, int bpp, const uint8_t* raw0, const uint8_t* raw1,
                        const uint8_t* prior, uint8_t* cur0, uint8_t* cur1, std::size_t count);

// Four rows at once, as UnfilterPngRowPair: raw[k]'s row, with filters[k] (each
// 0-4), over the row made before it (prior for raw[0]). False, with nothing
// written, where there is no such form.
bool UnfilterPngRowQuadMixed(PngSimd simd, const int filters[4], int bpp,
                             const uint8_t* const raw[4], const uint8_t* prior,
                             uint8_t* const cur[4], std::size_t count);

// Sixteen rows of one-byte pixels at once, as UnfilterPngRowQuadMixed.
bool UnfilterPngByteRows16(PngSimd simd, const int filters[16], const uint8_t* const raw[16],
                           const uint8_t* prior, uint8_t* const cur[16], std::size_t count);

// Whether sixteen rows of one-byte pixels with these filters are undone sooner by
// UnfilterPngByteRows16 than one by one or in pairs.
bool PngByteRows16Pay(const int filters[16]);

// Whether four rows of these filters (each 0-4) are undone sooner by
// UnfilterPngRowQuadMixed than one by one.
bool PngQuadPays(const int filters[4]);

// 8-bit samples of `channels` (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA) into `width`
// B, G, R, A pixels. Exactly width × 4 bytes of `out` are written; `samples` is
// readable for kPngRowSlack bytes past its end.
void PngSamplesToBgra(PngSimd simd, int channels, const uint8_t* samples, uint8_t* out,
                      int32_t width);

// Palette indices into B, G, R, A pixels through a table of 256 entries.
void PngPaletteToBgra(const uint32_t* table, const uint8_t* indices, uint8_t* out, int32_t width);

// The decode behind kPngReader with the row work at a given level (the reader
// passes BestPngSimd(); tests force each level in turn).
ReadOutcome DecodePngAt(Bytes bytes, ImageTarget& target, PngSimd simd);

}  // namespace imagelib::decode
