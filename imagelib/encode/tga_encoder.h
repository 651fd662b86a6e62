#pragma once
// The TGA encoder: uncompressed true colour with its origin at the top left. Its
// largest side (65535: width and height are 16-bit fields) is its row's in
// cmake/formats.cmake.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/pixel_rows.h"

namespace imagelib::encode {

// Writes 32-bit B, G, R, A rows as a TGA file through the checked, atomic file
// writer: 24 bits (alpha dropped) or 32; no heap beyond the writer's own buffer.
// The caller keeps width and height within 1 to the row's largest side.
bool WriteTga(const char* fileName, const PixelRows& image, bool withAlpha);

constexpr std::size_t kTgaHeaderSize = 18;

// B, G, R pixels (24 bits) or B, G, R, A pixels (32 bits, 8 alpha bits).
inline void FillTgaHeader(uint8_t* header, int32_t width, int32_t height, bool withAlpha) {
    constexpr uint8_t kTrueColour = 2;
    constexpr uint8_t kTopLeftOrigin = 0x20;
    constexpr uint8_t kEightAlphaBits = 0x08;
    for (std::size_t i = 0; i < kTgaHeaderSize; ++i) header[i] = 0;
    header[2] = kTrueColour;
    header[12] = static_cast<uint8_t>(width & 0xFF);
    header[13] = static_cast<uint8_t>((width >> 8) & 0xFF);
    header[14] = static_cast<uint8_t>(height & 0xFF);
    header[15] = static_cast<uint8_t>((height >> 8) & 0xFF);
    header[16] = withAlpha ? 32 : 24;
    header[17] = withAlpha ? kTopLeftOrigin | kEightAlphaBits : kTopLeftOrigin;
}

}  // namespace imagelib::encode
