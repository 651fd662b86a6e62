#include "imagelib/core/allocator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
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

// The test hook's blocks: each lies inside a larger malloc block, 8 bytes past a
// 16-byte boundary; the table maps it to that block and its size. The table is
// made when the hook first makes a block: a program that never turns the hook on
// allocates nothing for it.
class OffsetBlocks {
public:
    static bool On() { return on.load(std::memory_order_relaxed); }
    static void Switch(bool value) { on.store(value, std::memory_order_relaxed); }

    static void* Allocate(std::size_t bytes) {
        if (bytes > SIZE_MAX - kRoom) return nullptr;
        void* start = std::malloc(bytes + kRoom);
        if (start == nullptr) return nullptr;
        const uintptr_t boundary = (reinterpret_cast<uintptr_t>(start) + 15) & ~uintptr_t{15};
        void* block = reinterpret_cast<void*>(boundary + 8);
        Table& table = TheTable();
        std::lock_guard<std::mutex> guard(table.lock);
        table.entries[block] = Entry{start, bytes};
        count.fetch_add(1, std::memory_order_relaxed);
        return block;
    }

    // The size of one of these blocks, or nothing for any other block.
    static std::optional<std::size_t> SizeOf(void* block) {
        if (count.load(std::memory_order_relaxed) == 0) return std::nullopt;
        Table& table = TheTable();
        std::lock_guard<std::mutex> guard(table.lock);
        const auto entry = table.entries.find(block);
        if (entry == table.entries.end()) return std::nullopt;
        return entry->second.bytes;
    }

    // Frees one of these blocks; false for any other block.
    static bool Free(void* block) {
        if (count.load(std::memory_order_relaxed) == 0) return false;
        Table& table = TheTable();
        std::lock_guard<std::mutex> guard(table.lock);
        const auto entry = table.entries.find(block);
        if (entry == table.entries.end()) return false;
        std::free(entry->second.start);
        table.entries.erase(entry);
        count.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

private:
    static constexpr std::size_t kRoom = 24;  // up to 15 to the boundary, 8 past it
    struct Entry {
        void* start;
        std::size_t bytes;
    };
    struct Table {
        std::mutex lock;
        std::unordered_map<void*, Entry> entries;
    };
    // Never destroyed: blocks may still be released while the program's statics go.
    static Table& TheTable() {
        static Table* const table = new Table;
        return *table;
    }
    static inline std::atomic<bool> on{false};
    static inline std::atomic<long> count{0};  // blocks in the table
};

// Each thread keeps the last large blocks it released, for its next large blocks.
// glibc maps a block this large afresh and unmaps it on free: every load would
// fault in (and the kernel zero) a whole picture's pages, and every unmapping
// stops all the process's cores to flush their TLBs, so loads on many threads
// queue behind each other. A block of the cache is a plain malloc block, taken
// as it is; the cache is bounded and emptied when its thread ends. Sanitized
// builds keep no cache, so a use after free still shows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IMAGELIB_NO_BLOCK_CACHE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define IMAGELIB_NO_BLOCK_CACHE 1
#endif
#endif

#if defined(__GLIBC__) && !defined(IMAGELIB_NO_BLOCK_CACHE)
//
// The bounds were measured on a 0.7 MP JPEG loaded between 9 MP ones: with blocks
// from 4 MiB up kept, its 2.7 MiB buffer came from a fresh mapping (glibc maps a
// block from 128 KiB up until a freed mapping raises that threshold) and faulted
// in again each time. From 1 MiB up, in four slots, a thread keeps a large
// picture's buffer and working rows and a small picture's beside them.
class BlockCache {
public:
    static constexpr std::size_t kLeast = std::size_t{1} << 20;  // smaller blocks are not kept
    static constexpr std::size_t kMostBytes = std::size_t{160} << 20;  // per thread

    ~BlockCache() {
        for (Slot& slot : slots_) std::free(slot.block);
        gone = true;
    }

    // A kept block for `bytes`: one that holds them with at most an eighth to
    // spare; nullptr when none fits.
    static void* Take(std::size_t bytes, std::size_t boundary) {
        if (bytes < kLeast || gone) return nullptr;
        return cache.TakeFor(bytes, boundary);
    }

    // Frees the kept blocks; true when there were any.
    static bool Drop() {
        if (gone) return false;
        bool dropped = false;
        for (Slot& slot : cache.slots_) {
            dropped = dropped || slot.block != nullptr;
            std::free(Empty(slot));
        }
        return dropped;
    }

    // True when the block is kept (and must not be freed).
    static bool Keep(void* block) {
        if (!WouldKeep(block)) return false;
        return cache.Put(block, malloc_usable_size(block));
    }

    static bool WouldKeep(void* block) {
        if (gone || !KeepingOn()) return false;
        const std::size_t bytes = malloc_usable_size(block);
        return bytes >= kLeast && bytes <= kMostBytes;
    }

private:
    // IMAGELIB_KEEP_BLOCKS=0 keeps none, read once.
    static bool KeepingOn() {
        static const bool on = [] {
            const char* setting = std::getenv("IMAGELIB_KEEP_BLOCKS");
            return setting == nullptr || std::strcmp(setting, "0") != 0;
        }();
        return on;
    }

    struct Slot {
        void* block = nullptr;
        std::size_t bytes = 0;
    };

    void* TakeFor(std::size_t bytes, std::size_t boundary) {
        Slot* best = nullptr;
        for (Slot& slot : slots_)
            if (slot.block != nullptr && slot.bytes >= bytes && slot.bytes - bytes <= bytes / 8 &&
                reinterpret_cast<uintptr_t>(slot.block) % boundary == 0 &&
                (best == nullptr || slot.bytes < best->bytes))
                best = &slot;
        if (best != nullptr) return Empty(*best);
        // None fits: a fresh block. A smaller kept one is not grown: the huge-page
        // advice splits its mapping, which realloc then cannot move, so it would
        // copy bytes nobody needs.
        return nullptr;
    }

    // The newest block goes first; the oldest leaves when the slots or the byte
    // bound are full.
    bool Put(void* block, std::size_t bytes) {
        std::free(Empty(slots_[kSlots - 1]));
        for (std::size_t i = kSlots - 1; i > 0; --i) slots_[i] = slots_[i - 1];
        slots_[0] = Slot{block, bytes};
        std::size_t kept = 0;
        for (Slot& slot : slots_) {
            kept += slot.bytes;
            if (kept > kMostBytes) std::free(Empty(slot));
        }
        return true;
    }

    static void* Empty(Slot& slot) {
        void* block = slot.block;
        slot = Slot{};
        return block;
    }

    static constexpr std::size_t kSlots = 4;
    Slot slots_[kSlots];
    static thread_local BlockCache cache;
    static thread_local bool gone;  // the thread's cache was destroyed: blocks go straight back
};
thread_local BlockCache BlockCache::cache;
thread_local bool BlockCache::gone = false;

// A kept block for `bytes` that starts at a multiple of `boundary`, or nullptr.
void* TakeKept(std::size_t bytes, std::size_t boundary = 1) {
    return BlockCache::Take(bytes, boundary);
}
bool Keep(void* block) {
    return BlockCache::Keep(block);
}
bool DropKept() {
    return BlockCache::Drop();
}
bool DropPagesPast(void* block, std::size_t bytes) {
#if defined(__linux__)
    if (!BlockCache::WouldKeep(block)) return false;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + bytes + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (start + malloc_usable_size(block)) & ~(kPage - 1);
    // Pages the system takes back when it needs them: until then a block taken
    // again finds them where they were, without a page fault.
#if defined(MADV_FREE)
    if (end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_FREE) == 0)
        return true;
#endif
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    return true;
#else
    (void)block, (void)bytes;
    return false;
#endif
}
#else
void* TakeKept(std::size_t, std::size_t = 1) {
    return nullptr;
}
bool Keep(void*) {
    return false;
}
bool DropKept() {
    return false;
}
bool DropPagesPast(void*, std::size_t) {
    return false;
}
#endif

// A heap that refuses a block may give it once the thread's kept blocks are back.
template <typename Call>
void* OrAfterDroppingKept(Call call) {
    void* block = call();
    if (block == nullptr && DropKept()) block = call();
    return block;
}

void FreeBlock(void* block) {
    if (!OffsetBlocks::Free(block) && !Keep(block)) std::free(block);
}

// Reallocate for one of the hook's blocks: a new block (of the hook's kind while
// it is on), the old one's bytes copied, the old one freed.
void* MoveOffsetBlock(void* block, std::size_t oldBytes, std::size_t bytes) {
    void* moved = OffsetBlocks::On() ? OffsetBlocks::Allocate(bytes) : std::malloc(bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(oldBytes, bytes));
    FreeBlock(block);
    return moved;
}

// A fresh block starting at a multiple of `boundary`; Windows' free() takes no
// aligned block, so there it is a plain one.
void* AlignedMalloc(std::size_t bytes, std::size_t boundary) {
#if defined(_WIN32)
    (void)boundary;
    return std::malloc(bytes);
#else
    void* block = nullptr;
    return posix_memalign(&block, boundary, bytes) == 0 ? block : nullptr;
#endif
}

}  // namespace

void* Allocate(std::size_t bytes) {
    if (InjectedFailure()) return nullptr;
    if (OffsetBlocks::On()) return Counted(OffsetBlocks::Allocate(bytes));
    if (void* kept = TakeKept(bytes)) return Counted(kept);
    return Counted(PreferHugePages(OrAfterDroppingKept([=] { return std::malloc(bytes); }), bytes));
}

void* AllocateSparse(std::size_t bytes) {
    if (InjectedFailure()) return nullptr;
    if (OffsetBlocks::On()) return Counted(OffsetBlocks::Allocate(bytes));
    if (void* kept = TakeKept(bytes)) return Counted(kept);
    return Counted(OrAfterDroppingKept([=] { return std::malloc(bytes); }));
}

void* AllocateOffBoundary(std::size_t bytes) {
    constexpr std::size_t kBoundary = 32;
    if (InjectedFailure()) return nullptr;
    if (OffsetBlocks::On()) return Counted(OffsetBlocks::Allocate(bytes));
    if (void* kept = TakeKept(bytes, kBoundary)) return Counted(kept);
    return Counted(PreferHugePages(
        OrAfterDroppingKept([=] { return AlignedMalloc(bytes, kBoundary); }), bytes));
}

void* AllocateZeroed(std::size_t count, std::size_t size) {
    if (InjectedFailure()) return nullptr;
    if (OffsetBlocks::On()) {
        if (size != 0 && count > SIZE_MAX / size) return nullptr;
        void* block = OffsetBlocks::Allocate(count * size);
        if (block != nullptr) std::memset(block, 0, count * size);
        return Counted(block);
    }
    // calloc refuses a product that overflows; then there is no block to mark.
    void* block = OrAfterDroppingKept([=] { return std::calloc(count, size); });
    return block == nullptr ? nullptr : Counted(PreferHugePages(block, count * size));
}

void* Reallocate(void* block, std::size_t bytes) {
    if (InjectedFailure()) return nullptr;
    if (block == nullptr && OffsetBlocks::On()) return Counted(OffsetBlocks::Allocate(bytes));
    if (const std::optional<std::size_t> oldBytes = OffsetBlocks::SizeOf(block))
        return MoveOffsetBlock(block, *oldBytes, bytes);
    void* grown = OrAfterDroppingKept([=] { return std::realloc(block, bytes); });
    grown = PreferHugePages(grown, bytes);
    return block == nullptr ? Counted(grown) : grown;
}

void Release(void* block) {
    if (block == nullptr) return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    FreeBlock(block);
}

bool DropTail(void* block, std::size_t bytes) {
    return !OffsetBlocks::SizeOf(block) && DropPagesPast(block, bytes);
}

void ReleaseKeptBlocks() {
    DropKept();
}

void OffsetBlocksFromAlignment(bool on) {
    OffsetBlocks::Switch(on);
}

long LiveAllocations() {
    return liveBlocks.load(std::memory_order_relaxed);
}

void FailAllocationsAfter(long successes) {
    allowedAllocations = successes;
}

}  // namespace imagelib
