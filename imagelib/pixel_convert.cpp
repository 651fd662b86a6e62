/*
 * Copies rows of pixels from one buffer to another, changing the channel order, dropping alpha or
 * packing to 16 bits on the way. Each function works from its arguments alone and steps source and
 * destination by their own pitches, so padding behind a row is neither read nor written. That also
 * lets a caller convert separate bands of one picture on several threads, as the 5-6-5 loader
 * does. The buffers must be large enough for the given size.
 */
#include "imagelib/pixel_convert.h"

#include <cstddef>
#include <cstring>

namespace imagelib {

void CopyRGBAToBGRA(uint8_t* dest, const uint8_t* source, int32_t destPitch,
                    int32_t sourcePitch, int32_t width, int32_t height) {
    if (width < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* s = source + std::size_t(x) * 4;
            uint8_t* d = dest + std::size_t(x) * 4;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
        source += sourcePitch;
        dest += destPitch;
    }
}

// Three bytes are written per pixel and alpha is lost: B, G, R, A of 10, 20, 30, 255 becomes 30,
// 20, 10.
void CopyBGRAToRGB(uint8_t* dest, const uint8_t* source, int32_t destPitch,
                   int32_t sourcePitch, int32_t width, int32_t height) {
    if (width < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* s = source + std::size_t(x) * 4;
            uint8_t* d = dest + std::size_t(x) * 3;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        source += sourcePitch;
        dest += destPitch;
    }
}

void CopyDroppingAlpha(uint8_t* dest, const uint8_t* source, int32_t destPitch,
                       int32_t sourcePitch, int32_t width, int32_t height) {
    if (width < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* s = source + std::size_t(x) * 4;
            uint8_t* d = dest + std::size_t(x) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        source += sourcePitch;
        dest += destPitch;
    }
}

void CopyRows(uint8_t* dest, const uint8_t* source, int32_t destPitch,
              int32_t sourcePitch, int32_t rowBytes, int32_t height) {
    // A negative count cast to size_t would make memcpy run far past both buffers.
    if (rowBytes < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(dest, source, std::size_t(rowBytes));
        source += sourcePitch;
        dest += destPitch;
    }
}

void PackBGRAToRGB565(uint8_t* dest, const uint8_t* source, int32_t destPitch,
                      int32_t sourcePitch, int32_t width, int32_t height) {
    if (width < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* s = source + std::size_t(x) * 4;
            const uint16_t word = PackRGB565(s[2], s[1], s[0]);
            // Copied as bytes because dest need not be aligned for a uint16_t; the word lands in
            // the machine's own byte order.
            std::memcpy(dest + std::size_t(x) * 2, &word, sizeof word);
        }
        source += sourcePitch;
        dest += destPitch;
    }
}

}  // namespace imagelib
