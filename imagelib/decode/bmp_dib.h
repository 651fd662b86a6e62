#pragma once
// The device-independent bitmap behind the BMP reader and the icon reader: the
// info header (OS/2 1.x and 2.x, Windows 3.x to V5), its colour table, and the
// pixel rows, uncompressed or run-length coded, decoded into a target's rows.
//
// Damaged files: a header cut short is refused; pixel rows or a colour table cut
// short read as zeros (black), and run-length codes cut short end the picture.
// Indices beyond the colour table are black; pixels no run-length code reaches
// are transparent black.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode::bmp {

enum class Coding { Plain, Rle8, Rle4 };

// One colour channel of a 16- or 32-bit pixel.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;  // right shift putting the mask's high bit at bit 7 (negative: left)
    int bits = 0;   // the mask's bits, at most 8 counted
};

// What a DIB's info header says, with every position checked against the bytes.
struct Dib {
    int32_t width = 0;
    int32_t height = 0;    // rows, always positive
    bool topDown = false;  // rows stored top first (a negative height)
    int bitsPerPixel = 0;
    Coding coding = Coding::Plain;
    Channel red, green, blue, alpha;  // 16 and 32 bits
    // A 32-bit picture without explicit masks: an alpha that is zero everywhere
    // means the file has none, and the picture is opaque.
    bool zeroAlphaMeansOpaque = false;
    std::size_t paletteStart = 0;  // position in the bytes
    int paletteEntries = 0;        // entries present (1 to 8 bits)
    int paletteEntrySize = 4;      // 3 in OS/2 1.x files
    std::size_t headerEnd = 0;     // after the info header and any masks behind it

    bool HasAlpha() const { return alpha.mask != 0; }
    // Bytes of one stored row of uncompressed pixels, padded to 4.
    uint64_t Stride() const { return (uint64_t(width) * uint64_t(bitsPerPixel) + 31) / 32 * 4; }
};

// The sizes of the info headers read: OS/2 1.x and 2.x (12, 16, 64), Windows'
// version 3 and its bitfield forms (40, 52, 56), V4 and V5 (108, 124).
bool KnownHeaderSize(uint32_t size);

// Reads the info header starting at `at` within `bytes` (after a file header, or at
// the start of an icon's image), and the colour table's place. `pixelStart` is where
// the pixel rows begin (a file header's offset; for an icon, 0: right behind the
// colour table, whose size then comes from the header alone). Returns a refusal
// text, or null.
const char* ReadDib(Bytes bytes, std::size_t at, uint32_t pixelStart, Dib& dib);

// The pixels as many bytes could at most make: an input shorter than that for its
// picture is refused (the rest of a cut file is read as zeros).
uint64_t PixelsPerByte(const Dib& dib);

// The position of the first pixel byte for `dib` read with pixelStart 0.
std::size_t PackedPixelStart(const Dib& dib);

// Decodes the pixels starting at `pixelStart` into the target. `alphaKept` tells
// whether the picture's alpha came from the file (false: every pixel is opaque, or,
// for run-length pictures, transparent where nothing was written).
ReadOutcome DecodeDib(Bytes bytes, const Dib& dib, std::size_t pixelStart, ImageTarget& target,
                      bool* alphaKept);

// The target row for stored row `row` (the first stored row is 0).
inline uint8_t* RowFor(const Dib& dib, uint8_t* rows, int32_t pitch, int64_t row) {
    const int64_t y = dib.topDown ? row : dib.height - 1 - row;
    return rows + y * pitch;
}

}  // namespace imagelib::decode::bmp
