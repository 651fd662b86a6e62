#pragma once
// Building files byte by byte in tests: little- and big-endian fields, text, zeros
// and PNG chunks (with their CRC), appended to a byte vector; and whole PNG files
// of given pixels, made without any encoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/crc32.h"

namespace test_support {

using ByteVector = std::vector<uint8_t>;

inline void PutLe16(ByteVector& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
}
inline void PutLe32(ByteVector& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF), PutLe16(out, v >> 16);
}
inline void PutBe16(ByteVector& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
}
inline void PutBe32(ByteVector& out, uint32_t v) {
    PutBe16(out, v >> 16), PutBe16(out, v & 0xFFFF);
}
inline void PutText(ByteVector& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}
inline void PutZeros(ByteVector& out, std::size_t count) {
    out.insert(out.end(), count, 0);
}

// A PNG chunk: length, type, data and the CRC of type and data.
inline void PutPngChunk(ByteVector& out, const char* type, const ByteVector& data) {
    PutBe32(out, uint32_t(data.size()));
    const std::size_t start = out.size();
    PutText(out, type);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

// An 8-bit RGBA PNG of the given pixels (row after row, 4 bytes each), its zlib
// stream made of stored deflate blocks: a file no encoder had a hand in.
inline ByteVector StoredRgbaPng(uint32_t width, uint32_t height, const ByteVector& rgba) {
    ByteVector rows;  // each row behind its filter byte (0: none)
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        const auto row = rgba.begin() + std::ptrdiff_t(y) * width * 4;
        rows.insert(rows.end(), row, row + std::ptrdiff_t(width) * 4);
    }
    ByteVector zlib{0x78, 0x01};
    constexpr std::size_t kBlock = 65535;
    for (std::size_t at = 0; at < rows.size() || at == 0; at += kBlock) {
        const std::size_t count = std::min(kBlock, rows.size() - at);
        zlib.push_back(at + count >= rows.size() ? 1 : 0);  // BFINAL, BTYPE 00
        PutLe16(zlib, uint32_t(count));
        PutLe16(zlib, uint32_t(~count & 0xFFFF));
        zlib.insert(zlib.end(), rows.begin() + std::ptrdiff_t(at),
                    rows.begin() + std::ptrdiff_t(at + count));
        if (rows.empty()) break;
    }
    uint32_t a = 1, b = 0;  // Adler-32
    for (const uint8_t byte : rows) a = (a + byte) % 65521, b = (b + a) % 65521;
    PutBe32(zlib, b << 16 | a);

    ByteVector png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ByteVector header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace
    PutPngChunk(png, "IHDR", header);
    PutPngChunk(png, "IDAT", zlib);
    PutPngChunk(png, "IEND", {});
    return png;
}

}  // namespace test_support
