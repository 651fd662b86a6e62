#pragma once
// Every pixel conversion of the library, each in one place.
#include <cstddef>
#include <cstdint>

namespace imagelib {

// 5-6-5: the top 5, 6 and 5 bits of red, green and blue; the low bits are cut off.
constexpr uint16_t PackRGB565(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// 5-6-5 widened back to 8 bits a channel: each channel's top bits repeated into
// its low bits, so that 0 stays 0 and the largest value becomes 255.
struct Rgb8 {
    uint8_t red, green, blue;
};
constexpr Rgb8 WidenRGB565(uint16_t pixel) {
    const uint32_t r = pixel >> 11 & 31, g = pixel >> 5 & 63, b = pixel & 31;
    return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
            static_cast<uint8_t>(b << 3 | b >> 2)};
}

// Rows of native 16-bit 5-6-5 words into R, G, B rows (WidenRGB565).
void CopyRGB565ToRGB(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                     int32_t width, int32_t height);

// Rows of 1-byte grey levels into R, G, B rows (each level three times).
void CopyGreyToRGB(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                   int32_t width, int32_t height);

// Ink on paper: C, M, Y, K pixels (as a JPEG stores them, inverted) into
// B, G, R, A, in place; each colour is its ink times K over 255, rounded.
void CmykToBGRAInPlace(uint8_t* rows, int32_t pitch, int32_t width, int32_t height);

// 16-bit samples to 8 bits: each sample's high byte.
void ReduceSamplesTo8Bits(uint8_t* dest, const uint16_t* source, std::size_t samples);

// Decoded R, G, B, A rows into image-buffer B, G, R, A rows: red and blue change
// places. Exactly width × 4 bytes of each destination row are written; nothing
// happens for a width or height below 1. Source and destination do not overlap.
void CopyRGBAToBGRA(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                    int32_t width, int32_t height);

// The same exchange of red and blue within rows of 4-byte pixels, in place (for a
// reader that decodes R, G, B, A straight into an image buffer).
void SwapRedBlueInPlace(uint8_t* rows, int32_t pitch, int32_t width, int32_t height);

// The same exchange on `pixels` packed 4-byte pixels moved up in memory: dest is
// above source and the two may overlap (the pass runs from the last pixel to the
// first, each read before anything is written over it).
void ShiftRGBAToBGRAUp(uint8_t* dest, const uint8_t* source, std::size_t pixels);

// Image-buffer B, G, R, A rows into file R, G, B, A rows: the same exchange of red
// and blue, read the other way round.
inline void CopyBGRAToRGBA(uint8_t* dest, const uint8_t* source, int32_t destPitch,
                           int32_t sourcePitch, int32_t width, int32_t height) {
    CopyRGBAToBGRA(dest, source, destPitch, sourcePitch, width, height);
}

// Image-buffer B, G, R, A rows into R, G, B rows (alpha dropped): width × 3 bytes
// of each destination row are written.
void CopyBGRAToRGB(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                   int32_t width, int32_t height);

// 4-byte pixels to their first three bytes, in their own order (the fourth, alpha,
// dropped): width × 3 bytes of each destination row are written.
void CopyDroppingAlpha(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                       int32_t width, int32_t height);

// The first rowBytes bytes of each row, unchanged.
void CopyRows(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
              int32_t rowBytes, int32_t height);

// Separate planes of red, green, blue and alpha samples (alpha null: opaque), each
// with the bytes from one row to the next, into image-buffer B, G, R, A rows.
// Exactly width × 4 bytes of each destination row are written.
struct ColourPlane {
    const uint8_t* samples = nullptr;
    int32_t pitch = 0;
};
struct ColourPlanes {
    ColourPlane red, green, blue, alpha;
};
void InterleavePlanesToBGRA(uint8_t* dest, int32_t destPitch, ColourPlanes planes, int32_t width,
                            int32_t height);

// Image-buffer B, G, R, A rows into rows of native 16-bit 5-6-5 words (PackRGB565;
// alpha is not read). Exactly width words of each destination row are written;
// nothing happens for a width or height below 1. Pitches are in bytes.
void PackBGRAToRGB565(uint8_t* dest, const uint8_t* source, int32_t destPitch, int32_t sourcePitch,
                      int32_t width, int32_t height);

}  // namespace imagelib
