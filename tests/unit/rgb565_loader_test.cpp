// LoadRGB565File: PNG files of known pixels, loaded into 16-bit image buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/imagelib.h"
#include "support/byte_builder.h"

namespace {

struct Colour {
    uint8_t red, green, blue, alpha;
    uint16_t packed;  // the expected 5-6-5 word
};

// Truncated, never rounded; alpha ignored.
const Colour kColours[] = {
    {255, 0, 255, 255, 0xF81F},   {255, 255, 255, 255, 0xFFFF}, {0, 0, 0, 255, 0x0000},
    {255, 0, 0, 255, 0xF800},     {0, 255, 0, 255, 0x07E0},     {0, 0, 255, 255, 0x001F},
    {128, 128, 128, 255, 0x8410}, {8, 4, 8, 255, 0x0821},       {7, 3, 7, 255, 0x0000},
    {255, 255, 255, 0, 0xFFFF},
};
constexpr int32_t kColourCount = sizeof kColours / sizeof kColours[0];

// Each test runs in a process of its own, several at once: the files carry the
// process id so that no process reads a picture another one is still writing.
std::string WorkFile(const char* name) {
    return std::string(IMAGELIB_TEST_WORKDIR) + "/" + std::to_string(getpid()) + "_" + name;
}

// Writes an RGBA PNG of the given pixels (row by row), assembled byte by byte.
void WritePNG(const std::string& path, int width, int height, const std::vector<Colour>& pixels) {
    test_support::ByteVector rgba;
    for (const Colour& c : pixels) rgba.insert(rgba.end(), {c.red, c.green, c.blue, c.alpha});
    const test_support::ByteVector png =
        test_support::StoredRgbaPng(uint32_t(width), uint32_t(height), rgba);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), file), png.size());
    ASSERT_EQ(std::fclose(file), 0);
}

// The library's own blocks: the window thread's allocations (SDL's) do not count.
long LibraryBlocksInUse() {
    return imagelib::LiveAllocations();
}

struct Info {
    int32_t width = 0, height = 0, bpp = 0, pitch = 0;
    const uint8_t* pixels = nullptr;
};

Info InfoOf(const ImageHeader* image) {
    Info info;
    void* pixels = nullptr;
    EXPECT_EQ(
        GetImageInfo(image, &info.width, &info.height, &info.bpp, &info.pitch, &pixels, nullptr),
        0);
    info.pixels = static_cast<const uint8_t*>(pixels);
    return info;
}

uint16_t WordAt(const Info& info, int32_t x, int32_t y) {
    uint16_t word;
    std::memcpy(&word, info.pixels + y * info.pitch + x * 2, 2);
    return word;
}

bool SpareBytesAreZero(const Info& info) {
    for (int32_t y = 0; y < info.height; ++y)
        for (int32_t offset = info.width * 2; offset < info.pitch; ++offset)
            if (info.pixels[y * info.pitch + offset] != 0) return false;
    return true;
}

class LoadRGB565 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Two rows, the second reversed, so that a pitch mix-up shows.
        std::vector<Colour> pixels(kColours, kColours + kColourCount);
        pixels.insert(pixels.end(), std::rbegin(kColours), std::rend(kColours));
        WritePNG(WorkFile("rgb565_colours.png"), kColourCount, 2, pixels);
        WritePNG(WorkFile("rgb565_narrow.png"), 1, 3, {kColours[3], kColours[4], kColours[5]});
    }
    static void TearDownTestSuite() {
        std::remove(WorkFile("rgb565_colours.png").c_str());
        std::remove(WorkFile("rgb565_narrow.png").c_str());
    }
    void SetUp() override { ASSERT_EQ(OpenScreen(64, 32, 32, 1, 0, 0), 0); }
    void TearDown() override { CloseScreen(); }
};

TEST_F(LoadRGB565, PacksEveryPixelByTruncation) {
    ImageHeader* image = LoadRGB565File(WorkFile("rgb565_colours.png").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(GetLastImageMessage(), "LoadRGBAFile() initialized");
    const Info info = InfoOf(image);
    EXPECT_EQ(image->hdr, 7);
    EXPECT_EQ(info.bpp, 2);
    EXPECT_EQ(info.width, kColourCount);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.pitch, 32);
    for (int32_t x = 0; x < kColourCount; ++x) {
        EXPECT_EQ(WordAt(info, x, 0), kColours[x].packed) << "pixel " << x;
        EXPECT_EQ(WordAt(info, x, 1), kColours[kColourCount - 1 - x].packed) << "pixel " << x;
    }
    EXPECT_TRUE(SpareBytesAreZero(info));
    DestroyImage(image);
}

TEST_F(LoadRGB565, OnePixelWidePicture) {
    ImageHeader* wide = LoadRGBAFile(WorkFile("rgb565_narrow.png").c_str());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(InfoOf(wide).pitch, 16);
    DestroyImage(wide);

    ImageHeader* image = LoadRGB565File(WorkFile("rgb565_narrow.png").c_str());
    ASSERT_NE(image, nullptr);
    const Info info = InfoOf(image);
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.pitch, 16);
    EXPECT_EQ(WordAt(info, 0, 0), 0xF800);
    EXPECT_EQ(WordAt(info, 0, 1), 0x07E0);
    EXPECT_EQ(WordAt(info, 0, 2), 0x001F);
    EXPECT_TRUE(SpareBytesAreZero(info));
    DestroyImage(image);
}

// A picture large enough to be packed in bands of rows on several threads: every
// word is the 5-6-5 packing of the 32-bit load's pixel, row by row.
TEST_F(LoadRGB565, LargePictureIsPackedRowForRow) {
    const int32_t width = 1003, height = 2999;  // 12 MB of 32-bit rows; an odd width
    std::vector<uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 4013);
    const std::string file = WorkFile("rgb565_large.png");
    ASSERT_EQ(SaveBuffer32PNGFile(file.c_str(), pixels.data(), width, height, false), -1);
    ImageHeader* wide = LoadRGBAFile(file.c_str());
    ImageHeader* image = LoadRGB565File(file.c_str());
    std::remove(file.c_str());
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(image, nullptr);
    const Info from = InfoOf(wide), to = InfoOf(image);
    ASSERT_EQ(to.height, height);
    int wrong = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = from.pixels + std::size_t(y) * from.pitch + std::size_t(x) * 4;
            wrong += WordAt(to, x, y) != imagelib::PackRGB565(p[2], p[1], p[0]);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(SpareBytesAreZero(to));
    DestroyImage(wide);
    DestroyImage(image);
}

TEST_F(LoadRGB565, MissingFileGivesNullWithTheDecodersReason) {
    EXPECT_EQ(LoadRGB565File(WorkFile("no_such_picture.png").c_str()), nullptr);
    EXPECT_STREQ(GetLastImageMessage(), "Unable to open file");
    EXPECT_EQ(LoadRGB565File(nullptr), nullptr);
    EXPECT_STREQ(GetLastImageMessage(), "LoadRGBAFile() failed no filename !");
}

TEST_F(LoadRGB565, NoScreenGivesNullAndKeepsNothing) {
    CloseScreen();
    const std::string file = WorkFile("rgb565_colours.png");
    EXPECT_EQ(LoadRGB565File(file.c_str()), nullptr);  // warms up the stdio and decoder paths
    const long before = LibraryBlocksInUse();
    EXPECT_EQ(LoadRGB565File(file.c_str()), nullptr);
    EXPECT_EQ(LibraryBlocksInUse(), before);
}

// Failing each allocation in turn: every failure gives null and releases all that
// was taken, until enough succeed for the whole load.
TEST_F(LoadRGB565, EveryAllocationFailureReleasesEverything) {
    const std::string file = WorkFile("rgb565_colours.png");
    DestroyImage(LoadRGB565File(file.c_str()));
    const long before = LibraryBlocksInUse();
    long failedAt = 0;
    for (;; ++failedAt) {
        imagelib::FailAllocationsAfter(failedAt);
        ImageHeader* image = LoadRGB565File(file.c_str());
        imagelib::FailAllocationsAfter(-1);
        if (image != nullptr) {
            DestroyImage(image);
            EXPECT_EQ(LibraryBlocksInUse(), before);
            break;
        }
        EXPECT_EQ(LibraryBlocksInUse(), before) << "failing allocation " << failedAt;
        ASSERT_LT(failedAt, 1000);
    }
    EXPECT_GE(failedAt, 2);  // the decoder's, the 32-bit and the 16-bit buffer at least
}

}  // namespace
