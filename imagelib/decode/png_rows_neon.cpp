#include "imagelib/decode/png_rows_neon.h"

#include <arm_neon.h>

#include <cstring>

namespace imagelib::decode {
namespace {

enum Filter { kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// One pixel of 3 or 4 bytes in the low lanes; a 3-byte pixel's fourth byte
// belongs to the next pixel, whose own store then overwrites it (the row buffers
// have slack past their ends).
uint8x8_t LoadPixel(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return vreinterpret_u8_u32(vdup_n_u32(word));
}
void StorePixel(uint8_t* p, uint8x8_t v) {
    const uint32_t word = vget_lane_u32(vreinterpret_u32_u8(v), 0);
    std::memcpy(p, &word, 4);
}

// Whole vectors: the row buffers have room past the row for them.
void Up(const uint8_t* raw, const uint8_t* prior, uint8_t* cur, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 16)
        vst1q_u8(cur + i, vaddq_u8(vld1q_u8(raw + i), vld1q_u8(prior + i)));
}

// Four 4-byte pixels at a time as a running sum: each pixel adds the one before
// it (two steps of shifted adds), then the last pixel of the vector before.
void Sub4(const uint8_t* raw, uint8_t* cur, std::size_t count) {
    const uint8x16_t zero = vdupq_n_u8(0);
    uint8x16_t carry = zero;
    for (std::size_t i = 0; i < count; i += 16) {
        uint8x16_t x = vld1q_u8(raw + i);
        x = vaddq_u8(x, vextq_u8(zero, x, 12));
        x = vaddq_u8(x, vextq_u8(zero, x, 8));
        x = vaddq_u8(x, carry);
        vst1q_u8(cur + i, x);
        carry = vreinterpretq_u8_u32(vdupq_laneq_u32(vreinterpretq_u32_u8(x), 3));
    }
}

void Sub3(const uint8_t* raw, uint8_t* cur, std::size_t count) {
    uint8x8_t left = vdup_n_u8(0);
    for (std::size_t i = 0; i < count; i += 3)
        StorePixel(cur + i, left = vadd_u8(LoadPixel(raw + i), left));
}

// (left + up) >> 1 is NEON's halving add.
void Average(std::size_t bpp, const uint8_t* raw, const uint8_t* prior, uint8_t* cur,
             std::size_t count) {
    uint8x8_t left = vdup_n_u8(0);
    for (std::size_t i = 0; i < count; i += bpp) {
        left = vadd_u8(LoadPixel(raw + i), vhadd_u8(left, LoadPixel(prior + i)));
        StorePixel(cur + i, left);
    }
}

// Paeth on 16-bit lanes: pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|; a when pa is
// the least, else b when pb is, else c (the order of the format's own rule).
uint16x4_t PaethPick(uint16x4_t a, uint16x4_t b, uint16x4_t c) {
    const uint16x4_t pa = vabd_u16(b, c), pb = vabd_u16(a, c);
    const int16x4_t sum = vreinterpret_s16_u16(vsub_u16(vadd_u16(a, b), vadd_u16(c, c)));
    const uint16x4_t pc = vreinterpret_u16_s16(vabs_s16(sum));
    const uint16x4_t pickA = vand_u16(vcle_u16(pa, pb), vcle_u16(pa, pc));
    return vbsl_u16(pickA, a, vbsl_u16(vcle_u16(pb, pc), b, c));
}

void Paeth(std::size_t bpp, const uint8_t* raw, const uint8_t* prior, uint8_t* cur,
           std::size_t count) {
    uint16x4_t a = vdup_n_u16(0), c = a;
    for (std::size_t i = 0; i < count; i += bpp) {
        const uint16x4_t b = vget_low_u16(vmovl_u8(LoadPixel(prior + i)));
        const uint16x4_t x = vget_low_u16(vmovl_u8(LoadPixel(raw + i)));
        // Kept in 16-bit lanes below 256 for the next pixel.
        a = vand_u16(vadd_u16(PaethPick(a, b, c), x), vdup_n_u16(0xFF));
        StorePixel(cur + i, vmovn_u16(vcombine_u16(a, a)));
        c = b;
    }
}

}  // namespace

bool UnfilterPngRowNeon(int filter, int bpp, const uint8_t* raw, const uint8_t* prior, uint8_t* cur,
                        std::size_t count) {
    if (filter == kUp) {
        Up(raw, prior, cur, count);
        return true;
    }
    if (bpp != 3 && bpp != 4) return false;
    const auto step = std::size_t(bpp);
    switch (filter) {
        case kSub: bpp == 4 ? Sub4(raw, cur, count) : Sub3(raw, cur, count); return true;
        case kAverage: Average(step, raw, prior, cur, count); return true;
        case kPaeth: Paeth(step, raw, prior, cur, count); return true;
        default: return false;
    }
}

int32_t PngSamplesToBgraNeon(int channels, const uint8_t* s, uint8_t* out, int32_t width) {
    const uint8x16_t opaque = vdupq_n_u8(0xFF);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, s += 16 * channels, out += 64) {
        uint8x16x4_t bgra;
        if (channels == 1) {
            bgra.val[0] = bgra.val[1] = bgra.val[2] = vld1q_u8(s);
            bgra.val[3] = opaque;
        } else if (channels == 2) {
            const uint8x16x2_t ga = vld2q_u8(s);
            bgra.val[0] = bgra.val[1] = bgra.val[2] = ga.val[0];
            bgra.val[3] = ga.val[1];
        } else if (channels == 3) {
            const uint8x16x3_t rgb = vld3q_u8(s);
            bgra = {{rgb.val[2], rgb.val[1], rgb.val[0], opaque}};
        } else {
            const uint8x16x4_t rgba = vld4q_u8(s);
            bgra = {{rgba.val[2], rgba.val[1], rgba.val[0], rgba.val[3]}};
        }
        vst4q_u8(out, bgra);
    }
    return x;
}

}  // namespace imagelib::decode
