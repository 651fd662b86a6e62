// One of the guards against stb_image's faults on its own, the PNM number check
// (imagelib/decode/stb_guards.h), and the 16-bit reduction the stb readers use.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagelib/core/pixel_convert.h"
#include "imagelib/decode/stb_guards.h"
#include "support/files.h"

namespace {

std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(PnmNumbersFit, RefusesOnlyNumbersBeyondAnInt) {
    struct Case {
        const char* header;
        bool fits;
    };
    const Case cases[] = {
        {"P6\n9 6\n255\n", true},
        {"P5 # a comment\n2147483647 1 65535\n", true},
        {"P6\n2147483648 1\n255\n", false},
        {"P5\n1 1\n99999999999\n", false},
        {"P6\n# 99999999999 in a comment\n1 1\n255\n", true},
        {"P3\n99999999999 1\n255\n", true},  // not a binary PNM: stb does not read it
        {"P6\n1 1", true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Text(c.header);
        EXPECT_EQ(!imagelib::decode::PnmNumberOverflowsInt(bytes), c.fits) << c.header;
    }
    const std::string fuzzed =
        std::string(IMAGELIB_SOURCE_DIR) + "/tests/regressions/ppm_width_overflowing_int.ppm";
    const std::vector<uint8_t> bytes = test_support::ReadFile(fuzzed);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(imagelib::decode::PnmNumberOverflowsInt(bytes));
}

TEST(ReduceSamplesTo8Bits, KeepsTheHighBytes) {
    const uint16_t samples[8] = {0x1234, 0xFF00, 0x00FF, 0x8080, 0, 1, 0xFFFF, 0x7F01};
    std::vector<uint8_t> reduced(8);
    imagelib::ReduceSamplesTo8Bits(reduced.data(), samples, 8);
    EXPECT_EQ(reduced, (std::vector<uint8_t>{0x12, 0xFF, 0x00, 0x80, 0, 0, 0xFF, 0x7F}));
}
