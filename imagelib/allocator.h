#pragma once
// The library's one door to the general heap. Every block the library hands out
// or uses internally comes from here, so that a test can make allocations fail.
#include <cstddef>

namespace imagelib {

void* Allocate(std::size_t bytes);                          // malloc
void* AllocateZeroed(std::size_t count, std::size_t size);  // calloc
void* Reallocate(void* block, std::size_t bytes);           // realloc
void  Release(void* block);                                 // free

// Test hook: the allocation after `successes` more successful ones fails, as do all
// later ones, until it is called with a negative value (the default: never fail).
void FailAllocationsAfter(long successes);

}  // namespace imagelib
