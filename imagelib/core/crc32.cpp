/*
 * Advances a CRC-32 one byte at a time through a table computed at compile time.
 */
#include "imagelib/core/crc32.h"

#include <array>

namespace imagelib {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> entries{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // The low bit leaves first, so n = 128 shifts down to 1 and ends as 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entries[n] = c;
    }
    return entries;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Add(uint32_t crc, const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace imagelib
