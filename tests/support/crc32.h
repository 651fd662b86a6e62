#pragma once
// The CRC-32 of PNG chunks (and zlib), bit by bit: for building test files.
#include <cstddef>
#include <cstdint>

inline uint32_t Crc32(const uint8_t* bytes, std::size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}
