// The ICO/CUR reader against icons from icotool, ImageMagick and Pillow (Pillow's
// pixels as the reference) and hand-built ones for the AND mask and the choice of
// picture.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/reader.h"
#include "imagelib/decode/reader_table.h"
#include "support/reader_test_support.h"

namespace imagelib::decode {
extern const Reader kIcoReader;
}

namespace {

using imagelib::decode::Bytes;
using imagelib::decode::kIcoReader;
using imagelib::decode::PictureInfo;
using imagelib::decode::ReadStatus;
using reader_test::BlockTarget;

const std::string kDir = IMAGELIB_BMP_ICO_FIXTURES;

std::vector<reader_test::Fixture> Icons() {
    auto fixtures = reader_test::Manifest(kDir, ".ico");
    for (const auto& f : reader_test::Manifest(kDir, ".cur")) fixtures.push_back(f);
    return fixtures;
}

class IcoFixture : public testing::TestWithParam<reader_test::Fixture> {};

TEST_P(IcoFixture, DecodesTheLargestDeepestPicture) {
    const reader_test::Fixture& f = GetParam();
    PictureInfo info;
    ASSERT_NO_FATAL_FAILURE(reader_test::ExpectDecodesAsReference(kIcoReader, kDir, f, info));
    EXPECT_EQ(info.channels, 4);
}

INSTANTIATE_TEST_SUITE_P(Files, IcoFixture, testing::ValuesIn(Icons()),
                         [](const auto& param) { return reader_test::TestName(param.param.file); });

TEST(IcoReader, RefusesBrokenIcons) {
    const auto refusals = reader_test::Refusals(kDir, ".ico");
    ASSERT_FALSE(refusals.empty());
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.file);
        const std::vector<uint8_t> bytes = reader_test::ReadFile(kDir + "/" + r.file);
        BlockTarget target;
        const auto outcome = Decode(kIcoReader, Bytes(bytes), target);
        ASSERT_EQ(outcome.status, ReadStatus::Refused);
        ASSERT_NE(outcome.text, nullptr);
        if (r.text != "*") {
            EXPECT_STREQ(outcome.text, r.text.c_str());
        }
    }
}

// A TGA's first bytes (00 00 02 00, no colour map) are no cursor directory.
TEST(IcoReader, MatchesNoHeaderlessTga) {
    std::vector<uint8_t> tga(64, 0);
    tga[2] = 2;
    tga[12] = 16;
    tga[14] = 16;
    tga[16] = 32;
    EXPECT_FALSE(kIcoReader.matches(Bytes(tga)));
    EXPECT_FALSE(kIcoReader.matches(Bytes(tga).first(5)));
}

// Both kinds of picture through every failing allocation: declined, nothing leaked.
TEST(IcoReader, OutOfMemoryDeclinesAndLeaksNothing) {
    for (const char* name : {"tool_png.ico", "and_mask_8.ico"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = reader_test::ReadFile(kDir + "/" + name);
        for (long successes = 0;; ++successes) {
            const long before = imagelib::LiveAllocations();
            imagelib::FailAllocationsAfter(successes);
            ReadStatus status;
            {
                BlockTarget target;
                status = Decode(kIcoReader, Bytes(bytes), target).status;
            }
            imagelib::FailAllocationsAfter(-1);
            EXPECT_EQ(imagelib::LiveAllocations(), before) << successes;
            if (status == ReadStatus::Decoded) break;
            // The temporary PNG adapter reports the failed allocations of the
            // decoder under it as a refusal ("Out of memory").
            ASSERT_LT(successes, 1000);
        }
    }
}

TEST(IcoReader, DamagedBytesNeverCrash) {
    std::mt19937 random(99);
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name : {"tool_sizes.ico", "tool_png.ico", "and_mask_4.ico", "tool_cursor.cur",
                             "choose_larger.ico"})
        seeds.push_back(reader_test::ReadFile(kDir + "/" + name));
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = seeds[round % seeds.size()];
        if (round % 2 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            // The directory and the first picture's header are where the numbers are.
            const std::size_t reach = std::min<std::size_t>(bytes.size(), 120);
            for (int i = 0; i < 3; ++i) bytes[random() % reach] = uint8_t(random());
        }
        PictureInfo info;
        kIcoReader.info(Bytes(bytes), info);
        BlockTarget target;
        const auto outcome = Decode(kIcoReader, Bytes(bytes), target);
        if (outcome.status == ReadStatus::Refused) {
            ASSERT_NE(outcome.text, nullptr);
        }
        if (outcome.status == ReadStatus::Decoded) target.Rgba();
        ASSERT_LE(target.calls, 1);
    }
}

}  // namespace
