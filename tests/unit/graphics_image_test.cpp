// CreateImage, GetImageInfo and DestroyImage.
#include <memory>

#include "imagelib/core/allocator.h"
#include "support/graphics_support.h"

using namespace graphics_test;

namespace {
using Image = std::unique_ptr<ImageHeader, ImageDeleter>;

// Every pixel of every row, the spare bytes at the row ends included.
void ExpectFilled(ImageHeader* image, uint32_t value) {
    // Dividing the pitch by the pixel size turns padding into extra columns: a row of 5 four-byte
    // pixels has a pitch of 32 and is read as 8. The ASSERT stops at the first wrong pixel, so a
    // bad fill gives one message, not hundreds.
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->pitch / image->bpp; ++x) {
            ASSERT_EQ(GetPixel(image, x, y), value) << "pixel " << x << ", " << y;
        }
    }
}

TEST(CreateImage, FillsEveryPixelWithTheColourInItsSize) {
    ScopedScreen screen(8, 8, 32);
    struct Case {
        int32_t depth;
        uint32_t color;
        int32_t flags;
        int32_t bpp;
        uint32_t pixel;
    };
    // Depths 1 to 8 give 1 byte, 9 to 16 give 2 and 25 to 32 give 4. For 16 bits, 0x123456 becomes
    // 2, 13 and 10 after dropping the low bits, and 2 << 11 | 13 << 5 | 10 is 0x11AA. One-byte
    // images take the colour's low byte, so 0x1234AB gives 0xAB.
    const Case cases[] = {
        {32, 0x12345678u, 0, 4, 0x12345678u},
        {32, 0x00FF00FFu, 0, 4, 0x00FF00FFu},
        {25, 0xFF000000u, 0, 4, 0xFF000000u},
        {16, 0xFF0000, 0, 2, 0xF800},
        {16, 0x00FF00, 0, 2, 0x07E0},
        {16, 0x0000FF, 0, 2, 0x001F},
        {16, 0xAA123456u, 0, 2, 0x11AA},  // top 5/6/5 bits of 12 34 56; the top byte ignored
        {15, 0xFFFFFF, 0, 2, 0xFFFF},
        {9, 0x070707, 0, 2, 0x0020},
        {8, 0x1234ABu, 0, 1, 0xAB},
        {1, 0x7F, 0, 1, 0x7F},
        // flags < 0: the mask colour of the size instead of the colour
        {32, 0x12345678u, -1, 4, 0xFFFF00FFu},
        {16, 0x123456, -5, 2, 0xF81F},
        {8, 0x55, -1, 1, 0},
        {32, 0x12345678u, 1, 4, 0x12345678u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", colour 0x" << std::hex
                                          << c.color << ", flags " << std::dec << c.flags);
        // Widths that leave spare bytes at the row ends, and one that leaves none.
        for (int32_t width : {1, 5, 16}) {
            Image image(CreateImage(width, 3, c.color, c.depth, c.flags));
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->hdr, 7);
            EXPECT_EQ(image->bpp, c.bpp);
            EXPECT_EQ(image->width, width);
            EXPECT_EQ(image->height, 3);
            // Rows are rounded up to a multiple of 16 bytes: 5 four-byte pixels need 20 and get
            // 32, while 16 one-byte pixels need exactly 16.
            EXPECT_EQ(image->pitch, (width * c.bpp + 15) / 16 * 16);
            // The block itself is aligned to 16. With pixels 32 bytes after its start and a pitch
            // that is a multiple of 16, each row then starts aligned too.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(image.get()) % 16, 0u);
            ExpectFilled(image.get(), c.pixel);
        }
    }
}

TEST(CreateImage, DepthZeroOrBelowTakesTheScreensPixelSize) {
    // A 24-bit screen stores 4 bytes per pixel, so a depth of 0 works there, although asking
    // CreateImage for a depth of 24 outright is refused.
    for (const auto& [depth, bpp] :
         {std::pair{8, 1}, std::pair{16, 2}, std::pair{24, 4}, std::pair{32, 4}}) {
        ScopedScreen screen(4, 4, depth);
        for (int32_t requested : {0, -1, -32}) {
            Image image(CreateImage(2, 2, 0, requested, 0));
            ASSERT_NE(image, nullptr) << "screen depth " << depth;
            EXPECT_EQ(image->bpp, bpp) << "screen depth " << depth << ", asked " << requested;
        }
    }
}

TEST(CreateImage, ClearsHeaderBytes24To31) {
    ScopedScreen screen(4, 4, 32);
    // Leave garbage in the heap block the image will most likely get.
    const std::size_t blockSize = 2 * 16 + 50;
    void* garbage = imagelib::Allocate(blockSize);
    ASSERT_NE(garbage, nullptr);
    // The block has to be filled before it is released. If the heap hands it out again, header
    // bytes that CreateImage failed to clear would read 0xA5.
    std::memset(garbage, 0xA5, blockSize);
    imagelib::Release(garbage);
    Image image(CreateImage(4, 2, 0, 32, 0));
    ASSERT_NE(image, nullptr);
    for (int i = 24; i < 32; ++i) EXPECT_EQ(reinterpret_cast<uint8_t*>(image.get())[i], 0) << i;
}

TEST(CreateImage, RefusesBadArgumentsAndLackOfMemory) {
    // This check must come before the ScopedScreen below, since its arguments are otherwise good
    // and only the lack of a screen makes it fail.
    EXPECT_EQ(CreateImage(4, 4, 0, 32, 0), nullptr) << "no screen";
    ScopedScreen screen(4, 4, 32);
    struct Case {
        int32_t width, height, depth;
    };
    // Depths 17 and 24 fall in the gap between the 2-byte and 4-byte ranges, and 33 lies just
    // above the last one.
    const Case refused[] = {
        {0, 4, 32},         {4, 0, 32},
        {-1, 4, 32},        {4, -7, 32},
        {4, 4, 24},         {4, 4, 17},
        {4, 4, 33},         {4, 4, 64},
        {4, 4, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF, 32},  // a block beyond any size type
    };
    for (const Case& c : refused)
        EXPECT_EQ(CreateImage(c.width, c.height, 0, c.depth, 0), nullptr)
            << c.width << " x " << c.height << " x " << c.depth;
    // With 0 the next allocation fails, and -1 restores normal behaviour. The setting outlasts
    // this test, so it has to be undone; EXPECT rather than ASSERT in between makes sure that line
    // is reached.
    imagelib::FailAllocationsAfter(0);
    EXPECT_EQ(CreateImage(4, 4, 0, 32, 0), nullptr);
    imagelib::FailAllocationsAfter(-1);
}

TEST(GetImageInfo, ReportsTheLayout) {
    ScopedScreen screen(4, 4, 32);
    Image image(CreateImage(5, 3, 0, 16, 0));
    ASSERT_NE(image, nullptr);
    int32_t width = 0, height = 0, bpp = 0, pitch = 0, size = 0;
    void* pixels = nullptr;
    EXPECT_EQ(GetImageInfo(image.get(), &width, &height, &bpp, &pitch, &pixels, &size), 0);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(bpp, 2);
    EXPECT_EQ(pitch, 16);
    EXPECT_EQ(pixels, reinterpret_cast<uint8_t*>(image.get()) + 32);
    // Size counts header and padding: 5 two-byte pixels take 10 bytes, padded to 16, and 32 + 3 *
    // 16 = 80.
    EXPECT_EQ(size, 32 + 3 * 16);
    // Every out-pointer may be null, each on its own.
    EXPECT_EQ(GetImageInfo(image.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Cleared so that the 80 checked below must come from the second call.
    size = 0;
    EXPECT_EQ(GetImageInfo(image.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 80);
}

TEST(GetImageInfo, NullImageOrFirstWordZeroGivesMinusOneEverywhere) {
    ImageHeader notAnImage{};
    // The other fields look like a real 2 × 2 image, so that the zero in hdr is the sole reason to
    // refuse it.
    notAnImage.bpp = 4;
    notAnImage.width = notAnImage.height = 2;
    notAnImage.pitch = 16;
    for (const ImageHeader* image :
         {static_cast<const ImageHeader*>(nullptr), static_cast<const ImageHeader*>(&notAnImage)}) {
        int32_t width = 0, height = 0, bpp = 0, pitch = 0, size = 0;
        // Gives pixels a non-null start, so the null seen afterwards proves that the refused call
        // wrote it.
        int marker = 0;
        void* pixels = &marker;
        EXPECT_EQ(GetImageInfo(image, &width, &height, &bpp, &pitch, &pixels, &size), 1);
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
        EXPECT_EQ(bpp, -1);
        EXPECT_EQ(pitch, -1);
        EXPECT_EQ(size, -1);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(GetImageInfo(image, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    }
}

TEST(DestroyImage, IgnoresNullAndOutlivesTheScreen) {
    DestroyImage(nullptr);
    ImageHeader* image = nullptr;
    {
        ScopedScreen screen(4, 4, 32);
        image = CreateImage(3, 3, 0, 32, 0);
        ASSERT_NE(image, nullptr);
    }
    // The screen closed with the block above, yet the image must still be readable: it owns its
    // pixels and does not depend on the screen.
    EXPECT_EQ(GetPixel(image, 2, 2), 0u);
    DestroyImage(image);  // a leak or a bad free shows under the sanitizers
}

}  // namespace
