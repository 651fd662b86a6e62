// The heap watch's counting: without AddressSanitizer it replaces malloc and
// friends (forwarding to the C library's own); with it (or ThreadSanitizer), it
// installs the sanitizer's allocation hooks. On Windows the program links with
// --wrap=malloc (and calloc, realloc, free: tests/CMakeLists.txt), and the
// wrappers count around the C library's calls.
#include "support/heap_watch.h"
#include "support/sanitized_heap.h"

#if IMAGELIB_TEST_SANITIZED_HEAP
// The sanitizer runtime's allocator interface (not every compiler ships its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void*);
}

namespace heap_watch {
inline void OnMalloc(const volatile void*, std::size_t bytes) {
    Requested(bytes);
    Added(bytes);
}
inline void OnFree(const volatile void* block) {
    Removed(__sanitizer_get_allocated_size(block));
}
void Install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
}
}  // namespace heap_watch

#elif defined(_WIN32)
#include <malloc.h>

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);

void* __wrap_malloc(std::size_t bytes) {
    heap_watch::Requested(bytes);
    void* block = __real_malloc(bytes);
    if (block != nullptr) heap_watch::Added(_msize(block));
    return block;
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    heap_watch::Requested(count * size);
    void* block = __real_calloc(count, size);
    if (block != nullptr) heap_watch::Added(_msize(block));
    return block;
}
void* __wrap_realloc(void* block, std::size_t bytes) {
    heap_watch::Requested(bytes);
    const std::size_t before = block != nullptr ? _msize(block) : 0;
    void* moved = __real_realloc(block, bytes);
    if (moved == nullptr) {  // the old block stays, unless bytes was 0 and it went
        if (bytes == 0) heap_watch::Removed(before);
        return nullptr;
    }
    heap_watch::Removed(before);
    heap_watch::Added(_msize(moved));
    return moved;
}
void __wrap_free(void* block) {
    if (block == nullptr) return;
    heap_watch::Removed(_msize(block));
    __real_free(block);
}
}

namespace heap_watch {
void Install() {}
}  // namespace heap_watch

#else
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t bytes) {
    heap_watch::Requested(bytes);
    void* block = __libc_malloc(bytes);
    if (block != nullptr) heap_watch::Added(malloc_usable_size(block));
    return block;
}
void* calloc(std::size_t count, std::size_t size) {
    heap_watch::Requested(count * size);
    void* block = __libc_calloc(count, size);
    if (block != nullptr) heap_watch::Added(malloc_usable_size(block));
    return block;
}
void* realloc(void* block, std::size_t bytes) {
    heap_watch::Requested(bytes);
    const std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, bytes);
    if (moved == nullptr) {  // the old block stays, unless bytes was 0 and it went
        if (bytes == 0) heap_watch::Removed(before);
        return nullptr;
    }
    heap_watch::Removed(before);
    heap_watch::Added(malloc_usable_size(moved));
    return moved;
}
void* memalign(std::size_t alignment, std::size_t bytes) {
    heap_watch::Requested(bytes);
    void* block = __libc_memalign(alignment, bytes);
    if (block != nullptr) heap_watch::Added(malloc_usable_size(block));
    return block;
}
void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    return memalign(alignment, bytes);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
    void* block = memalign(alignment, bytes);
    if (block == nullptr) return 12;  // ENOMEM
    *out = block;
    return 0;
}
void free(void* block) {
    if (block == nullptr) return;
    heap_watch::Removed(malloc_usable_size(block));
    __libc_free(block);
}
}

namespace heap_watch {
void Install() {}
}  // namespace heap_watch
#endif
