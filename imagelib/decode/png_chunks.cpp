/*
 * Walks a PNG's chunks from just past the signature, recomputing CRCs until one mismatches, IEND
 * passes or the data runs out.
 */
#include "imagelib/decode/png_chunks.h"

#include <cstring>

#include "imagelib/core/crc32.h"

namespace imagelib::decode {
namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr std::size_t kSignatureBytes = 8;

}  // namespace

bool PngChunksIntact(Bytes bytes) {
    std::size_t at = kSignatureBytes;
    while (at + 8 <= bytes.size()) {
        const uint64_t length = Be32(bytes.data() + at);
        const bool last = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
        // The 64-bit length keeps a claimed 0xFFFFFFFF from wrapping when the CRC's 4 bytes are
        // added.
        if (bytes.size() - at - 8 < length + 4) return true;  // cut: the decoder decides
        const uint8_t* typeAndData = bytes.data() + at + 4;
        const uint32_t crc = Crc32End(Crc32Add(Crc32Begin(), typeAndData, 4 + length));
        if (Be32(typeAndData + 4 + length) != crc) return false;
        if (last) return true;
        // Length, type and CRC take 12 bytes: an empty chunk at 8 puts the next at 20.
        at += 12 + length;
    }
    return true;
}

}  // namespace imagelib::decode
