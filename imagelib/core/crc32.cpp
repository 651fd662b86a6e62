#include "imagelib/core/crc32.h"

#include <array>

#include "imagelib/core/byte_order.h"

namespace imagelib {
namespace {

// Eight tables, for eight bytes a step ("slicing by 8"): table k gives the CRC of
// a byte followed by k zero bytes. Many times faster than a byte a step over the
// large image data chunks.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}
constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32Add(uint32_t crc, const uint8_t* bytes, std::size_t count) {
    const auto& t = kTables;
    for (; count >= 8; count -= 8, bytes += 8) {
        const uint32_t low = crc ^ LoadLe32(bytes), high = LoadLe32(bytes + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; count > 0; --count) crc = t[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace imagelib
