/*
 * Forwards heap calls to the C library, with one unsynchronised countdown shared by the three
 * allocating calls that can turn them into null.
 */
#include "imagelib/allocator.h"

#include <cstdlib>

namespace imagelib {
namespace {
long allowedAllocations = -1;  // negative: no failure injected

bool InjectedFailure() {
    if (allowedAllocations < 0) return false;
    // Stays at 0: after FailAllocationsAfter(2), two calls pass (2, 1, 0) and the third fails.
    if (allowedAllocations == 0) return true;
    --allowedAllocations;
    return false;
}
}  // namespace

void* Allocate(std::size_t bytes) {
    return InjectedFailure() ? nullptr : std::malloc(bytes);
}

void* AllocateZeroed(std::size_t count, std::size_t size) {
    return InjectedFailure() ? nullptr : std::calloc(count, size);
}

void* Reallocate(void* block, std::size_t bytes) {
    // On an injected failure the old block stays valid, as with realloc itself, and still has to
    // be released.
    return InjectedFailure() ? nullptr : std::realloc(block, bytes);
}

void Release(void* block) { std::free(block); }

void FailAllocationsAfter(long successes) { allowedAllocations = successes; }

}  // namespace imagelib
