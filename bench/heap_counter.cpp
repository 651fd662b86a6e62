// The allocation functions of the C library, wrapped: the executable's definitions
// take the place of the C library's for every shared object of the process.
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

extern "C" {
// glibc's own entry points, which the wrappers below call: calling malloc from inside malloc would
// recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> base{0};

// Adds the block's usable size, which may exceed the size asked for: Uncount is given just the
// pointer, so both must measure a block the same way for live to balance.
void Count(void* block) {
    if (block == nullptr) return;
    const std::size_t now = live.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    std::size_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once this thread has stored now or another
    // has raised the peak at least that far.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void Uncount(void* block) {
    if (block != nullptr) live.fetch_sub(malloc_usable_size(block));
}
}  // namespace

namespace bench {
void ResetHeapPeak() {
    base = live.load();
    peak = live.load();
}
std::size_t HeapPeakAbove() {
    return peak.load() - base.load();
}
std::size_t HeapPeakOnNewThread(const std::function<void()>& work) {
    std::size_t above = 0;
    std::thread([&] {
        ResetHeapPeak();
        work();
        above = HeapPeakAbove();
    }).join();
    return above;
}
}  // namespace bench

extern "C" {
void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    Count(block);
    return block;
}
void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    Count(block);
    return block;
}
void* realloc(void* old, size_t size) {
    // Taken off first, since after a successful realloc the old pointer can no longer be asked for
    // its size.
    Uncount(old);
    void* block = __libc_realloc(old, size);
    // A null result with size 0 means glibc freed the block, so nothing is put back; Count ignores
    // the null.
    if (block == nullptr && size != 0)
        Count(old);  // the old block stays
    else
        Count(block);
    return block;
}
void free(void* block) {
    Uncount(block);
    __libc_free(block);
}
void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    Count(block);
    return block;
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}
