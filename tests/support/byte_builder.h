#pragma once
// Building files byte by byte in tests: little- and big-endian fields, text, zeros
// and PNG chunks (with their CRC), appended to a byte vector.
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

}  // namespace test_support
