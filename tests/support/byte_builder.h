#pragma once
// Building files byte by byte in tests: little- and big-endian fields, text, zeros
// and PNG chunks (with their CRC), appended to a byte vector; and whole PNG files
// of given pixels, made without any encoder.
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

// A zlib stream holding `raw` (at most 65535 bytes) in one stored block.
inline ByteVector StoredZlib(const ByteVector& raw) {
    ByteVector zlib = {0x78, 0x01, 0x01};
    PutLe16(zlib, uint32_t(raw.size())), PutLe16(zlib, uint32_t(~raw.size()));
    for (uint8_t byte : raw) zlib.push_back(byte);
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    PutBe32(zlib, b << 16 | a);
    return zlib;
}

// An 8-bit RGBA PNG of the given pixels (row after row, 4 bytes each, at most
// 65535 bytes with the rows' filter bytes), its image data one stored deflate
// block: a file no encoder had a hand in.
inline ByteVector StoredRgbaPng(uint32_t width, uint32_t height, const ByteVector& rgba) {
    ByteVector rows;  // each row behind its filter byte (0: none)
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        const auto row = rgba.begin() + std::ptrdiff_t(y) * width * 4;
        rows.insert(rows.end(), row, row + std::ptrdiff_t(width) * 4);
    }
    ByteVector png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ByteVector header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace
    PutPngChunk(png, "IHDR", header);
    PutPngChunk(png, "IDAT", StoredZlib(rows));
    PutPngChunk(png, "IEND", {});
    return png;
}

}  // namespace test_support
