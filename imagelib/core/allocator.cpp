#include "imagelib/core/allocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace imagelib {
namespace {
long allowedAllocations = -1;  // negative: no failure injected
std::atomic<long> liveBlocks{0};

bool InjectedFailure() {
    if (allowedAllocations < 0) return false;
    if (allowedAllocations == 0) return true;
    --allowedAllocations;
    return false;
}

// A large block (an image buffer, a decoder's output or working rows) is written
// whole right after it is made, so its pages may as well be huge: a 2 MiB page
// costs one fault where 4 KiB pages cost 512. Only the whole huge pages inside the
// block are marked; smaller blocks are left as they are.
void* PreferHugePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (block == nullptr || bytes < kLargeBlock) return block;
    const uintptr_t first = reinterpret_cast<uintptr_t>(block);
    const uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (first + bytes) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)bytes;
#endif
    return block;
}

void* Counted(void* block) {
    if (block != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}
}  // namespace

void* Allocate(std::size_t bytes) {
    return InjectedFailure() ? nullptr : Counted(PreferHugePages(std::malloc(bytes), bytes));
}

void* AllocateZeroed(std::size_t count, std::size_t size) {
    if (InjectedFailure()) return nullptr;
    // calloc refuses a product that overflows; then there is no block to mark.
    void* block = std::calloc(count, size);
    return block == nullptr ? nullptr : Counted(PreferHugePages(block, count * size));
}

void* Reallocate(void* block, std::size_t bytes) {
    if (InjectedFailure()) return nullptr;
    void* grown = PreferHugePages(std::realloc(block, bytes), bytes);
    return block == nullptr ? Counted(grown) : grown;
}

void Release(void* block) {
    if (block != nullptr) liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

long LiveAllocations() { return liveBlocks.load(std::memory_order_relaxed); }

void FailAllocationsAfter(long successes) { allowedAllocations = successes; }

}  // namespace imagelib
