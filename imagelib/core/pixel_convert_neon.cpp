#include "imagelib/core/pixel_convert_neon.h"

#include <arm_neon.h>

#include <utility>

namespace imagelib::neon {

void SwapRedBlueRow(uint8_t* dest, const uint8_t* source, int32_t width, RowFunction plain) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, source += 64, dest += 64) {
        uint8x16x4_t pixels = vld4q_u8(source);
        std::swap(pixels.val[0], pixels.val[2]);
        vst4q_u8(dest, pixels);
    }
    plain(dest, source, width - x);
}

// Each chunk of 16 pixels is read whole before it is written.
void ShiftRedBlueBack(uint8_t* destEnd, const uint8_t* sourceEnd, std::size_t pixels,
                      ShiftFunction plain) {
    for (; pixels >= 16; pixels -= 16) {
        sourceEnd -= 64;
        destEnd -= 64;
        uint8x16x4_t chunk = vld4q_u8(sourceEnd);
        std::swap(chunk.val[0], chunk.val[2]);
        vst4q_u8(destEnd, chunk);
    }
    plain(destEnd, sourceEnd, pixels);
}

void ThreeBytesRow(bool swap, uint8_t* dest, const uint8_t* source, int32_t width,
                   RowFunction plain) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, source += 64, dest += 48) {
        const uint8x16x4_t pixels = vld4q_u8(source);
        const uint8x16x3_t out = swap ? uint8x16x3_t{{pixels.val[2], pixels.val[1], pixels.val[0]}}
                                      : uint8x16x3_t{{pixels.val[0], pixels.val[1], pixels.val[2]}};
        vst3q_u8(dest, out);
    }
    plain(dest, source, width - x);
}

// Each channel widened into the top byte of a 16-bit lane, then shifted in below
// the one before: red's top 5 bits at 15..11, green's top 6 at 10..5, blue's top
// 5 at 4..0. Stored as native (little-endian) words.
uint16x8_t PackRGB565Half(uint8x8_t blue, uint8x8_t green, uint8x8_t red) {
    const uint16x8_t redGreen = vsriq_n_u16(vshll_n_u8(red, 8), vshll_n_u8(green, 8), 5);
    return vsriq_n_u16(redGreen, vshll_n_u8(blue, 8), 11);
}

void PackRGB565Row(uint8_t* dest, const uint8_t* source, int32_t width, RowFunction plain) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, source += 64, dest += 32) {
        const uint8x16x4_t p = vld4q_u8(source);
        const uint16x8_t low =
            PackRGB565Half(vget_low_u8(p.val[0]), vget_low_u8(p.val[1]), vget_low_u8(p.val[2]));
        const uint16x8_t high =
            PackRGB565Half(vget_high_u8(p.val[0]), vget_high_u8(p.val[1]), vget_high_u8(p.val[2]));
        vst1q_u8(dest, vreinterpretq_u8_u16(low));
        vst1q_u8(dest + 16, vreinterpretq_u8_u16(high));
    }
    plain(dest, source, width - x);
}

}  // namespace imagelib::neon
