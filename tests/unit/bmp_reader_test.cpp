// The BMP reader against files from other encoders (ImageMagick, Pillow, and the
// fixture script's own byte-level writer for what no tool writes), with Pillow's
// pixels where Pillow reads the file.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagelib/core/allocator.h"
#include "imagelib/core/byte_order.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/reader.h"
#include "imagelib/decode/reader_table.h"
#include "support/reader_test_support.h"
#include "support/heap_watch.h"

namespace imagelib::decode {
extern const Reader kBmpReader;
}

namespace {

using imagelib::decode::Bytes;
using imagelib::decode::kBmpReader;
using imagelib::decode::PictureInfo;
using imagelib::decode::ReadStatus;
using reader_test::BlockTarget;

const std::string kDir = IMAGELIB_BMP_ICO_FIXTURES;

class BmpFixture : public testing::TestWithParam<reader_test::Fixture> {};

// Every header size at every depth (the "table_" rows), the tools' files, the
// alpha rules, run-length codes and cut files: the reader's pixels are the reference's.
TEST_P(BmpFixture, DecodesAsTheReference) {
    const reader_test::Fixture& f = GetParam();
    PictureInfo info;
    ASSERT_NO_FATAL_FAILURE(reader_test::ExpectDecodesAsReference(kBmpReader, kDir, f, info));

    // A stored alpha shows in the size query (run-length gaps are not stored alpha).
    const std::vector<uint8_t> want = reader_test::ReadFile(kDir + "/" + f.reference);
    bool translucent = false;
    for (std::size_t i = 3; i < want.size(); i += 4) translucent |= want[i] != 255;
    if (translucent && f.file.rfind("rle", 0) != 0) {
        EXPECT_EQ(info.channels, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BmpFixture, testing::ValuesIn(reader_test::Manifest(kDir, ".bmp")),
                         [](const auto& param) { return reader_test::TestName(param.param.file); });

// Channels: 4 where the pixels have an alpha mask (32-bit RGB has one by default,
// 40-byte BITFIELDS none), else 3.
TEST(BmpReader, InfoCountsTheAlphaMask) {
    const std::pair<const char*, int> cases[] = {
        {"table_h40_b24_rgb_none_up.bmp", 3},
        {"table_h40_b8_rgb_full_down.bmp", 3},
        {"table_h40_b32_rgb_none_up.bmp", 4},
        {"table_h40_b32_bitfields_none_up.bmp", 3},
        {"table_h124_b32_bitfields_none_up.bmp", 4},
        {"table_h56_b32_bitfields_none_up.bmp", 4},
        {"table_h108_b16_bitfields_none_up.bmp", 3},
        {"bitfields_4444.bmp", 4},
        {"bitfields_alpha_40.bmp", 4},
        {"rle8_escapes.bmp", 3},
    };
    for (const auto& [name, channels] : cases) {
        const std::vector<uint8_t> bytes = reader_test::ReadFile(kDir + "/" + name);
        PictureInfo info;
        ASSERT_EQ(kBmpReader.info(Bytes(bytes), info).status, ReadStatus::Decoded) << name;
        EXPECT_EQ(info.channels, channels) << name;
    }
}

TEST(BmpReader, TheTableCoversEveryHeaderSizeAndDepth) {
    int cases = 0;
    for (const auto& f : reader_test::Manifest(kDir, ".bmp"))
        cases += f.file.rfind("table_", 0) == 0;
    // 8 header sizes × 6 depths, with and without colour tables, both row orders.
    EXPECT_GE(cases, 8 * 6 * 2 * 2);
}

TEST(BmpReader, RefusesWithTheLibrarysTexts) {
    const auto refusals = reader_test::Refusals(kDir, ".bmp");
    ASSERT_FALSE(refusals.empty());
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.file);
        const std::vector<uint8_t> bytes = reader_test::ReadFile(kDir + "/" + r.file);
        PictureInfo info;
        const auto header = kBmpReader.info(Bytes(bytes), info);
        BlockTarget target;
        const auto outcome = Decode(kBmpReader, Bytes(bytes), target);
        ASSERT_EQ(outcome.status, ReadStatus::Refused);
        EXPECT_STREQ(outcome.text, r.text.c_str());
        EXPECT_EQ(header.status, ReadStatus::Refused);
        EXPECT_EQ(target.calls, 0);
    }
}

std::vector<uint8_t> Header(int32_t width, int32_t height, int bits, uint32_t compression) {
    std::vector<uint8_t> bytes(54 + 8, 0);
    auto put32 = [&](std::size_t at, uint32_t v) { imagelib::StoreLe32(&bytes[at], v); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(10, bits <= 8 ? 54 + 8 : 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    bytes[26] = 1;
    bytes[28] = uint8_t(bits);
    put32(30, compression);
    put32(46, bits <= 8 ? 2 : 0);
    return bytes;
}

// A header claiming more pixels than its bytes can hold is refused before the
// target is asked for rows, and before anything large is allocated.
TEST(BmpReader, HugeClaimsAreRefusedBeforeAnyAllocation) {
    heap_watch::Install();
    struct Claim {
        int32_t width, height;
        int bits;
        uint32_t compression;
    };
    for (const Claim& c :
         {Claim{1 << 24, 1 << 24, 24, 0}, Claim{100000, -100000, 1, 0}, Claim{1 << 30, 3, 32, 0},
          Claim{40000, 40000, 8, 1}, Claim{0x7FFFFFFF, 0x7FFFFFFF, 4, 2}}) {
        const std::vector<uint8_t> bytes = Header(c.width, c.height, c.bits, c.compression);
        PictureInfo info;
        ASSERT_EQ(kBmpReader.info(Bytes(bytes), info).status, ReadStatus::Decoded);
        EXPECT_EQ(info.height, std::abs(c.height));
        BlockTarget target;
        heap_watch::Reset();
        const auto outcome = Decode(kBmpReader, Bytes(bytes), target);
        EXPECT_EQ(outcome.status, ReadStatus::Refused);
        EXPECT_STREQ(outcome.text, imagelib::text::kTooShort);
        EXPECT_EQ(target.calls, 0);
        EXPECT_LT(heap_watch::largest.load(), 4096);
    }
}

// Within the byte budget but beyond the picture limits: the target declines, and
// the reader has allocated nothing of its own.
TEST(BmpReader, APictureBeyondTheLimitsIsDeclined) {
    const int32_t width = 16384, height = 8193;  // 2^27 + 16384 pixels of 1 bit
    std::vector<uint8_t> bytes = Header(width, height, 1, 0);
    bytes.resize(bytes.size() + std::size_t(width / 8) * height);
    heap_watch::Install();
    heap_watch::Reset();
    BlockTarget target;
    EXPECT_EQ(Decode(kBmpReader, Bytes(bytes), target).status, ReadStatus::TargetDeclined);
    EXPECT_EQ(target.requested, int64_t(width) * height);
    EXPECT_LT(heap_watch::largest.load(), 4096);
}

// Every allocation that can fail does so once: the reader declines and leaks nothing.
TEST(BmpReader, OutOfMemoryDeclinesAndLeaksNothing) {
    const std::vector<uint8_t> bytes = reader_test::ReadFile(kDir + "/im_bmp3_rle8.bmp");
    for (long successes = 0;; ++successes) {
        const long before = imagelib::LiveAllocations();
        imagelib::FailAllocationsAfter(successes);
        BlockTarget target;
        const auto outcome = Decode(kBmpReader, Bytes(bytes), target);
        imagelib::FailAllocationsAfter(-1);
        if (outcome.status == ReadStatus::Decoded) break;
        EXPECT_EQ(outcome.status, ReadStatus::TargetDeclined) << successes;
        EXPECT_EQ(imagelib::LiveAllocations(), before);
        ASSERT_LT(successes, 100);
    }
}

// Cut, overwritten and random bytes never crash the reader or make it write past
// its rows (run once by hand under AddressSanitizer too).
TEST(BmpReader, DamagedBytesNeverCrash) {
    std::mt19937 random(1234);
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name : {"im_bmp3_rle8.bmp", "rle4_escapes.bmp", "table_h12_b4_rgb_full_up.bmp",
                             "table_h124_b32_bitfields_none_down.bmp", "bitfields_4444.bmp",
                             "table_h40_b16_bitfields_extra_up.bmp", "im_os2_palette.bmp"})
        seeds.push_back(reader_test::ReadFile(kDir + "/" + name));
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = seeds[round % seeds.size()];
        switch (round % 3) {
            case 0: bytes.resize(random() % bytes.size()); break;
            case 1:
                for (int i = 0; i < 4; ++i) bytes[random() % bytes.size()] = uint8_t(random());
                break;
            default:
                for (std::size_t i = 18 + random() % 60; i < bytes.size(); ++i)
                    bytes[i] = uint8_t(random());
        }
        PictureInfo info;
        kBmpReader.info(Bytes(bytes), info);
        BlockTarget target;
        const auto outcome = Decode(kBmpReader, Bytes(bytes), target);
        if (outcome.status == ReadStatus::Refused) {
            ASSERT_NE(outcome.text, nullptr);
        }
        if (outcome.status == ReadStatus::Decoded) target.Rgba();
        ASSERT_LE(target.calls, 1);
    }
}

}  // namespace
