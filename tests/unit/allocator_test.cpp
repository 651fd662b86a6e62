// The allocator's kept large blocks: reused blocks are whole, the test hooks
// still see every allocation, and ReleaseImageMemory and IMAGELIB_KEEP_BLOCKS=0
// give them back (the program runs once more with the variable set).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "imagelib/core/allocator.h"
#include "imagelib/imagelib.h"

namespace {

constexpr std::size_t kLarge = std::size_t{8} << 20;  // kept when released

struct KeptBlocksReleased : ::testing::Test {
    void TearDown() override {
        imagelib::FailAllocationsAfter(-1);
        imagelib::OffsetBlocksFromAlignment(false);
        imagelib::ReleaseKeptBlocks();
    }
};

// A kept block taken again as it is, or passed over for a larger one: every byte of
// the new size is there, and the block counts once.
TEST_F(KeptBlocksReleased, ReusedBlocksHoldTheirWholeSize) {
    const long before = imagelib::LiveAllocations();
    imagelib::Release(imagelib::Allocate(kLarge));
    for (const std::size_t bytes : {kLarge, kLarge - 4096, kLarge * 2, kLarge / 2}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<uint8_t*>(imagelib::Allocate(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(imagelib::LiveAllocations(), before + 1);
        std::memset(block, 0xA5, bytes);
        EXPECT_EQ(block[bytes - 1], 0xA5);
        imagelib::Release(block);
    }
    EXPECT_EQ(imagelib::LiveAllocations(), before);
}

// A kept block does not get past an injected failure, and the offset hook's
// blocks keep their offset with blocks kept.
TEST_F(KeptBlocksReleased, HooksApplyWithBlocksKept) {
    imagelib::Release(imagelib::Allocate(kLarge));
    imagelib::FailAllocationsAfter(0);
    EXPECT_EQ(imagelib::Allocate(kLarge), nullptr);
    imagelib::FailAllocationsAfter(-1);

    imagelib::OffsetBlocksFromAlignment(true);
    void* offset = imagelib::Allocate(kLarge);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(offset) % 16, 8u);
    imagelib::Release(offset);
    imagelib::OffsetBlocksFromAlignment(false);
    // An offset block released is freed, never kept for a plain allocation.
    void* plain = imagelib::Allocate(kLarge);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % 16, 0u);
    imagelib::Release(plain);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_HEAP 1  // keeps no blocks
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_HEAP 1
#endif
#endif
#if defined(__GLIBC__) && !defined(SANITIZED_HEAP)
// A block beyond glibc's largest mapping threshold is a mapping of its own: the
// heap's mapped bytes show whether it was kept.
TEST_F(KeptBlocksReleased, GivenBackOnRequestOrNeverKept) {
    constexpr std::size_t kMapped = std::size_t{40} << 20;
    const auto mapped = [] { return std::size_t(mallinfo2().hblkhd); };
    const char* setting = std::getenv("IMAGELIB_KEEP_BLOCKS");
    const bool keeping = setting == nullptr || std::strcmp(setting, "0") != 0;
    const std::size_t before = mapped();
    imagelib::Release(imagelib::Allocate(kMapped));
    if (keeping)
        EXPECT_GE(mapped(), before + kMapped);
    else
        EXPECT_EQ(mapped(), before) << "kept with IMAGELIB_KEEP_BLOCKS=0";
    ReleaseImageMemory();
    EXPECT_EQ(mapped(), before);
}
#endif

}  // namespace
