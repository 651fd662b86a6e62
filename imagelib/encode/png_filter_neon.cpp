/*
 * Supplies the 16-byte NEON helpers that the shared filter kernels are written against, then
 * compiles those kernels over them. The two functions at the end forward to the compiled kernels,
 * so callers need no NEON types. Nothing is kept between calls; the sums belong to the caller.
 */
#include "imagelib/encode/png_filter_neon.h"

#include <arm_neon.h>

namespace imagelib::encode::neon {
namespace kernels {
#define IMAGELIB_TARGET
using Vec = uint8x16_t;
// FilterPngRowAs computes its body end with a literal 16 on AArch64, so the two must change
// together.
constexpr std::size_t kVectorBytes = 16;
inline Vec Load(const uint8_t* p) {
    return vld1q_u8(p);
}
inline void Store(uint8_t* p, Vec v) {
    vst1q_u8(p, v);
}
inline Vec Zero() {
    return vdupq_n_u8(0);
}
inline Vec Ones() {
    return vdupq_n_u8(1);
}
inline Vec Sub(Vec x, Vec y) {
    return vsubq_u8(x, y);
}
inline Vec SubSat(Vec x, Vec y) {
    return vqsubq_u8(x, y);
}
inline Vec AddSat(Vec x, Vec y) {
    return vqaddq_u8(x, y);
}
inline Vec MinU(Vec x, Vec y) {
    return vminq_u8(x, y);
}
inline Vec AverageUp(Vec x, Vec y) {  // (x + y + 1) >> 1
    return vrhaddq_u8(x, y);
}
inline Vec And(Vec x, Vec y) {
    return vandq_u8(x, y);
}
inline Vec Or(Vec x, Vec y) {
    return vorrq_u8(x, y);
}
inline Vec Xor(Vec x, Vec y) {
    return veorq_u8(x, y);
}
inline Vec Equal(Vec x, Vec y) {
    return vceqq_u8(x, y);
}
// Selects bit by bit, so masks need whole bytes of 0 or 255, as Equal gives.
inline Vec Select(Vec mask, Vec yes, Vec no) {
    return vbslq_u8(mask, yes, no);
}
// The bytes' sum in each 64-bit half.
inline Vec SumBytes(Vec v) {
    // Three pairwise widening additions go from 8 to 16, 32 and 64 bits; eight bytes of 255 make
    // 2040 without overflow.
    return vreinterpretq_u8_u64(vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(v))));
}
// Adds as two 64-bit lanes so carries cross byte borders; the casts only relabel the bits.
inline Vec Add64(Vec x, Vec y) {
    return vreinterpretq_u8_u64(vaddq_u64(vreinterpretq_u64_u8(x), vreinterpretq_u64_u8(y)));
}
inline uint64_t Total(Vec v) {
    return vaddvq_u64(vreinterpretq_u64_u8(v));
}
#include "imagelib/encode/png_filter_kernels.inc"
#undef IMAGELIB_TARGET
}  // namespace kernels

std::size_t SumBody(const uint8_t* row, const uint8_t* prior, std::size_t bpp, std::size_t rowBytes,
                    uint64_t* sums) {
    return kernels::SumBody(row, prior, bpp, rowBytes, sums);
}

// Filter 0 does not arrive from WriteFiltered, which copies such rows itself.
void WriteBody(int filter, const uint8_t* row, const uint8_t* prior, std::size_t bpp,
               std::size_t end, uint8_t* out) {
    kernels::WriteBody(filter, row, prior, bpp, end, out);
}

}  // namespace imagelib::encode::neon
