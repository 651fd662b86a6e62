// Two of the decoder layer's mends for faults in stb_image, on their own: the PNM
// number check and the 16-bit reduction (see imagelib/decode/stb_guards.h).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/stb_guards.h"

namespace {

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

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
        EXPECT_EQ(imagelib::PnmNumbersFit(bytes.data(), bytes.size()), c.fits) << c.header;
    }
    const std::string fuzzed = std::string(IMAGELIB_SOURCE_DIR) + "/tests/regressions/ppm_width_overflowing_int.ppm";
    std::ifstream in(fuzzed, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(imagelib::PnmNumbersFit(bytes.data(), bytes.size()));
}

TEST(ReduceTo8Bits, KeepsTheHighBytesAndReleasesOnFailure) {
    auto* wide = static_cast<uint16_t*>(imagelib::Allocate(8 * sizeof(uint16_t)));
    const uint16_t samples[8] = {0x1234, 0xFF00, 0x00FF, 0x8080, 0, 1, 0xFFFF, 0x7F01};
    std::copy(samples, samples + 8, wide);
    const char* failure = nullptr;
    imagelib::DecodedPicture picture = imagelib::ReduceTo8Bits(wide, 2, 1, &failure);
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::vector<uint8_t>(picture.Pixels(), picture.Pixels() + 8),
              (std::vector<uint8_t>{0x12, 0xFF, 0x00, 0x80, 0, 0, 0xFF, 0x7F}));
    wide = static_cast<uint16_t*>(imagelib::Allocate(8 * sizeof(uint16_t)));
    imagelib::FailAllocationsAfter(0);
    picture = imagelib::ReduceTo8Bits(wide, 2, 1, &failure);  // LeakSanitizer: wide released
    imagelib::FailAllocationsAfter(-1);
    EXPECT_FALSE(picture);
    EXPECT_STREQ(failure, "Out of memory");
}
