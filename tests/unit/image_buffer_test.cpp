#include "imagelib/core/image_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"

using namespace imagelib;

TEST(ImagePitch, RoundsWidthTimesBppUpToSixteen) {
    struct Case {
        int32_t width, bpp, pitch;
    };
    const Case cases[] = {
        {1, 4, 16}, {2, 4, 16}, {3, 4, 16},  {4, 4, 16},  {5, 4, 32}, {256, 4, 1024},
        {8, 2, 16}, {9, 2, 32}, {16, 1, 16}, {17, 1, 32}, {1, 1, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImagePitch(c.width, c.bpp), c.pitch) << c.width << " x " << c.bpp;
}

TEST(ImagePitch, RefusesWhatDoesNotFit) {
    EXPECT_EQ(ImagePitch(0, 4), -1);
    EXPECT_EQ(ImagePitch(-5, 4), -1);
    EXPECT_EQ(ImagePitch(std::numeric_limits<int32_t>::max() / 4 + 1, 4), -1);
    EXPECT_EQ(ImagePitch(std::numeric_limits<int32_t>::max() / 4 - 8, 4),
              (std::numeric_limits<int32_t>::max() / 4 - 8) * 4 / 16 * 16 + 16);
}

TEST(ImageBlock, HeaderOnSixteenBytesAndWholeRows) {
    ImageHeader* image = AllocateImageBlock(256, 256, 4);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 16, 0u);
    EXPECT_EQ(image->hdr, 7);
    EXPECT_EQ(image->bpp, 4);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 256);
    EXPECT_EQ(image->pitch, 1024);
    EXPECT_EQ(ImagePixels(image) - reinterpret_cast<uint8_t*>(image), 32);
    // Writing the whole last row stays inside the block (ASan would tell otherwise).
    uint8_t* lastRow = ImagePixels(image) + 255 * 1024;
    for (int i = 0; i < 1024; ++i) lastRow[i] = 0xAB;
    ReleaseImageBlock(image);
}

// The start slot is a pointer: 8 bytes on 64-bit targets, 4 on 32-bit ones. Over
// many block sizes (so many start alignments) it lies inside the block, right
// before the header, and holds the start.
TEST(ImageBlock, StartSlotIsThePointerBeforeTheHeader) {
    static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
    for (int32_t width = 1; width <= 64; ++width) {
        ImageHeader* image = AllocateImageBlock(width, 3, 1);
        ASSERT_NE(image, nullptr);
        const auto header = reinterpret_cast<uintptr_t>(image);
        void* const* slot = reinterpret_cast<void**>(image) - 1;
        const auto start = reinterpret_cast<uintptr_t>(*slot);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot), header - sizeof(void*));
        EXPECT_GE(reinterpret_cast<uintptr_t>(slot), start) << width;
        EXPECT_EQ(header, (start + 18) & ~uintptr_t{15}) << width;
        ReleaseImageBlock(image);
    }
}

TEST(ImageBlock, RefusesBadAndOversizedRequests) {
    EXPECT_EQ(AllocateImageBlock(0, 1, 4), nullptr);
    EXPECT_EQ(AllocateImageBlock(1, 0, 4), nullptr);
    EXPECT_EQ(AllocateImageBlock(1, -1, 4), nullptr);
    // height × pitch + 50 past the 32-bit range is refused, never wrapped around.
    EXPECT_EQ(AllocateImageBlock(65536, 65536, 4), nullptr);
    EXPECT_EQ(AllocateImageBlock(1 << 29, 2, 4), nullptr);
    EXPECT_EQ(AllocateImageBlock(16, (std::numeric_limits<int32_t>::max() - 49) / 64 + 1, 4),
              nullptr);
}

TEST(ImageBlock, ReportsAllocatorFailure) {
    FailAllocationsAfter(0);
    ImageHeader* image = AllocateImageBlock(4, 4, 4);
    FailAllocationsAfter(-1);
    EXPECT_EQ(image, nullptr);
}

TEST(ImageBlock, ReleaseOfNullDoesNothing) {
    ReleaseImageBlock(nullptr);
}

namespace {
// A heap block of width × height packed 4-byte pixels, byte i = i * 7 + 3.
uint8_t* PackedRows(int32_t width, int32_t height) {
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    auto* rows = static_cast<uint8_t*>(Allocate(bytes));
    for (std::size_t i = 0; i < bytes; ++i) rows[i] = uint8_t(i * 7 + 3);
    return rows;
}
}  // namespace

// Small and large blocks (the large one past the heap's mapping threshold and
// large enough for huge pages): the layout of AllocateImageBlock, the pixels moved
// up with red and blue exchanged, and the whole last row inside the block.
TEST(ImageBlock, AdoptsPackedRowsInTheSameLayout) {
    for (int32_t width : {4, 8, 1024}) {
        const int32_t height = width == 1024 ? 1100 : 3;
        ImageHeader* image =
            AdoptPixelsAsImageBlock(PackedRows(width, height), width, height, ShiftRGBAToBGRAUp);
        ASSERT_NE(image, nullptr) << width;
        const auto header = reinterpret_cast<uintptr_t>(image);
        const auto start = reinterpret_cast<uintptr_t>(reinterpret_cast<void**>(image)[-1]);
        EXPECT_EQ(header, (start + 18) & ~uintptr_t{15});
        EXPECT_EQ(image->hdr, 7);
        EXPECT_EQ(image->bpp, 4);
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        EXPECT_EQ(image->pitch, width * 4);
        const uint8_t* pixels = ImagePixels(image);
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
        for (std::size_t i = 0; i < bytes; ++i) {
            const std::size_t from = i - i % 4 + (i % 4 == 1 || i % 4 == 3 ? i % 4 : 2 - i % 4);
            ASSERT_EQ(pixels[i], uint8_t(from * 7 + 3)) << "width " << width << ", byte " << i;
        }
        ReleaseImageBlock(image);
    }
}

// Refused and failed adoptions release the block (LeakSanitizer would tell).
TEST(ImageBlock, AdoptionRefusesOtherPitchesAndReportsAllocatorFailure) {
    EXPECT_TRUE(PackedRowsFitImageBlock(4, 1));
    EXPECT_FALSE(PackedRowsFitImageBlock(5, 1));
    EXPECT_FALSE(PackedRowsFitImageBlock(16, 0));
    EXPECT_FALSE(PackedRowsFitImageBlock(1 << 16, 1 << 15));
    EXPECT_EQ(AdoptPixelsAsImageBlock(PackedRows(5, 2), 5, 2, ShiftRGBAToBGRAUp), nullptr);
    uint8_t* rows = PackedRows(4, 2);
    FailAllocationsAfter(0);
    ImageHeader* image = AdoptPixelsAsImageBlock(rows, 4, 2, ShiftRGBAToBGRAUp);
    FailAllocationsAfter(-1);
    EXPECT_EQ(image, nullptr);
}
