// The allocator's kept large blocks: reused blocks are whole, the test hooks
// still see every allocation, and ReleaseImageMemory and IMAGELIB_KEEP_BLOCKS=0
// give them back (the program runs once more with the variable set).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>

#include "imagelib/core/allocator.h"
#include "imagelib/imagelib.h"
#include "support/sanitized_heap.h"
#include "support/skip.h"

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

#if defined(__GLIBC__) && !IMAGELIB_TEST_SANITIZED_HEAP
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

// A block that would be kept hands its pages past the first bytes to the kernel
// and keeps its size, so that once released it serves a block of that size again;
// a small one, or any with IMAGELIB_KEEP_BLOCKS=0, is left to be shrunk by its caller.
TEST_F(KeptBlocksReleased, DroppedTailKeepsTheBlockForItsSize) {
    const char* setting = std::getenv("IMAGELIB_KEEP_BLOCKS");
    const bool keeping = setting == nullptr || std::strcmp(setting, "0") != 0;
    void* small = imagelib::Allocate(4096);
    EXPECT_FALSE(imagelib::DropTail(small, 100));
    imagelib::Release(small);

    auto* block = static_cast<uint8_t*>(imagelib::Allocate(kLarge));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, kLarge);
    constexpr std::size_t kKept = 3 * 4096 + 5;
    EXPECT_EQ(imagelib::DropTail(block, kKept), keeping);
    if (!keeping) return imagelib::Release(block);
    EXPECT_EQ(block[kKept - 1], 0xA5);
    EXPECT_GE(malloc_usable_size(block), kLarge);
    imagelib::Release(block);
    EXPECT_EQ(imagelib::Allocate(kLarge), block) << "the block was kept for its size";
    imagelib::Release(block);
}

// A kept block is handed out for a request it fits within an eighth; a far
// larger one stays kept (it would hold its excess for as long as the picture).
TEST_F(KeptBlocksReleased, AFarLargerKeptBlockIsNotHandedOut) {
    void* large = imagelib::Allocate(kLarge * 8);
    ASSERT_NE(large, nullptr);
    imagelib::Release(large);
    void* small = imagelib::Allocate(kLarge);
    EXPECT_NE(small, large);
    void* again = imagelib::Allocate(kLarge * 8);
    EXPECT_EQ(again, large) << "the large block was kept";
    imagelib::Release(small);
    imagelib::Release(again);
}

// A heap that refuses a block while blocks are kept gets them back and is asked
// again: run in a child whose address space is capped so that the request fits
// only once the kept block is gone.
TEST_F(KeptBlocksReleased, AHeapRefusalWithBlocksKeptSucceedsOnTheRetry) {
    constexpr std::size_t kKept = std::size_t{96} << 20, kAsked = std::size_t{80} << 20;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        imagelib::Release(imagelib::Allocate(kKept));  // kept, still mapped
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::size_t used = 0;
        if (FILE* status = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(status, "%zu", &used) != 1) used = 0;
            std::fclose(status);
        }
        // Room for 64 MiB more: not the 80 asked, unless the 96 kept come back.
        limit.rlim_cur =
            rlim_t(used * std::size_t(sysconf(_SC_PAGESIZE)) + (std::size_t{64} << 20));
        if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        if (std::malloc(kAsked) != nullptr) _exit(3);  // the cap does not bite: no test
        void* block = imagelib::Allocate(kAsked);
        _exit(block != nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) >= 2) IMAGELIB_SKIP(NO_ADDRESS_CAP);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the retry after giving back the kept block failed";
}
#endif

}  // namespace
