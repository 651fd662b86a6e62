// Every image maker gives a header on a 16-byte boundary (and so 16-byte aligned
// rows), also from a heap that aligns blocks to 8 only: the allocator's test hook
// places each block 8 bytes past a 16-byte boundary, which glibc's heap never does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/imagelib.h"
#include "support/files.h"
#include "support/format_fixtures.h"

namespace {

// Run by hand (not under CTest), CreateImage still gets its screen without a window.
#if defined(_WIN32)
const bool kDummyDriver =
    std::getenv("SDL_VIDEODRIVER") != nullptr || _putenv_s("SDL_VIDEODRIVER", "dummy") == 0;
#else
const bool kDummyDriver = (setenv("SDL_VIDEODRIVER", "dummy", 0), true);
#endif

using test_support::ReadFile;

class OffsetHeap : public ::testing::Test {
protected:
    void SetUp() override { imagelib::OffsetBlocksFromAlignment(true); }
    void TearDown() override { imagelib::OffsetBlocksFromAlignment(false); }
};

bool OnSixteen(const void* address) {
    return reinterpret_cast<uintptr_t>(address) % 16 == 0;
}

// The image exists, its header and first row lie on 16-byte boundaries, and so
// does every row; the image is released.
void ExpectAligned(ImageHeader* image, const std::string& what) {
    ASSERT_NE(image, nullptr) << what << ": " << GetLastImageMessage();
    int32_t pitch = 0;
    void* pixels = nullptr;
    EXPECT_EQ(GetImageInfo(image, nullptr, nullptr, nullptr, &pitch, &pixels, nullptr), 0);
    EXPECT_TRUE(OnSixteen(image)) << what << ": header at " << image;
    EXPECT_TRUE(OnSixteen(pixels)) << what << ": rows at " << pixels;
    EXPECT_EQ(pitch % 16, 0) << what;
    DestroyImage(image);
}

TEST_F(OffsetHeap, BlocksReallyStartOffTheSixteenByteGrid) {
    for (std::size_t bytes : {1u, 16u, 100u, 5000u}) {
        void* block = imagelib::Allocate(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 8u) << bytes;
        void* grown = imagelib::Reallocate(block, bytes * 3);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 8u) << bytes;
        imagelib::Release(grown);
    }
}

TEST_F(OffsetHeap, EveryLoaderGivesAnAlignedHeader) {
    const std::vector<std::string> files = test_support::LoadableFixtureFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        ExpectAligned(LoadRGBAFile(file.c_str()), "file " + file);
        const std::vector<uint8_t> bytes = ReadFile(file);
        ExpectAligned(LoadRGBAMemory(bytes.data(), static_cast<int32_t>(bytes.size())),
                      "memory " + file);
    }
}

TEST_F(OffsetHeap, CreateImageAndTheRgb565LoaderGiveAnAlignedHeader) {
    ASSERT_EQ(OpenScreen(32, 16, 32, 1, 0, 0), 0);
    for (int32_t depth : {8, 16, 32})
        for (int32_t width : {1, 3, 17})
            ExpectAligned(
                CreateImage(width, 5, 0x123456, depth, 0),
                "CreateImage " + std::to_string(width) + " x 5 x " + std::to_string(depth));
    const std::vector<std::string> files = test_support::LoadableFixtureFiles();
    ASSERT_FALSE(files.empty());
    ExpectAligned(LoadRGB565File(files.front().c_str()), "LoadRGB565File " + files.front());
    CloseScreen();
}

// Rows of a picture that fits the cache start 16 bytes past a 32-byte boundary,
// in small blocks and kept ones of over 1 MiB alike: libjpeg-turbo writes a row
// that starts on the boundary with stores that bypass the cache, so the picture
// would go out to memory (Windows' heap has no aligned blocks that free() takes).
#if !defined(_WIN32)
TEST(ImageBlocks, RowsStartSixteenPastAThirtyTwoByteBoundary) {
    ASSERT_EQ(OpenScreen(32, 16, 32, 1, 0, 0), 0);
    for (const int32_t side : {4, 300, 1100, 1100})  // the second 1100 x 1100 from a kept block
        for (const int32_t depth : {8, 32}) {
            ImageHeader* image = CreateImage(side, side, 0, depth, 0);
            ASSERT_NE(image, nullptr);
            void* pixels = nullptr;
            EXPECT_EQ(GetImageInfo(image, nullptr, nullptr, nullptr, nullptr, &pixels, nullptr), 0);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pixels) % 32, 16u) << side << " x " << depth;
            DestroyImage(image);
        }
    CloseScreen();
}
#endif

}  // namespace
