// Crc32Add, eight bytes a step, against the bit-by-bit CRC: every length around
// the step, and continued from every split point, as chunk writers add pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagelib/core/crc32.h"
#include "support/crc32.h"

namespace {

using imagelib::Crc32Add;
using imagelib::Crc32Begin;
using imagelib::Crc32End;

TEST(Crc32, CheckValue) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32End(Crc32Add(Crc32Begin(), text, 9)), 0xCBF43926u);
}

TEST(Crc32, EqualsTheBitwiseCrcInPieces) {
    std::vector<uint8_t> bytes(41);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
    for (std::size_t length = 0; length <= bytes.size(); ++length)
        for (std::size_t split = 0; split <= length; ++split) {
            const uint32_t first = Crc32Add(Crc32Begin(), bytes.data(), split);
            const uint32_t crc = Crc32End(Crc32Add(first, bytes.data() + split, length - split));
            ASSERT_EQ(crc, Crc32(bytes.data(), length)) << length << " split at " << split;
        }
}

}  // namespace
