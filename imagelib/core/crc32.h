#pragma once
// The CRC-32 of PNG chunks and zlib (polynomial 0xEDB88320), by table.
#include <cstddef>
#include <cstdint>

namespace imagelib {

// Continues a CRC: start with Crc32Begin(), add bytes, finish with Crc32End().
constexpr uint32_t Crc32Begin() {
    return 0xFFFFFFFFu;
}
uint32_t Crc32Add(uint32_t crc, const uint8_t* bytes, std::size_t count);
constexpr uint32_t Crc32End(uint32_t crc) {
    return ~crc;
}

}  // namespace imagelib
