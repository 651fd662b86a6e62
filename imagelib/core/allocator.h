#pragma once
// The library's one door to the general heap. Every block the library hands out
// or uses internally comes from here, so that a test can make allocations fail.
#include <cstddef>

namespace imagelib {

void* Allocate(std::size_t bytes);  // malloc
// For a block much of which may never be written (room for output of unknown
// length): never made of huge pages, whose first touch clears 2 MiB at once.
void* AllocateSparse(std::size_t bytes);
// For an image block: a block whose start is a multiple of 32, so that the rows
// behind its header (48 bytes in) start 16 past a 32-byte boundary (image_block
// says why).
void* AllocateOffBoundary(std::size_t bytes);
void* AllocateZeroed(std::size_t count, std::size_t size);  // calloc
void* Reallocate(void* block, std::size_t bytes);           // realloc
void Release(void* block);                                  // free

// Hands the pages of `block` past its first `bytes` to the system, to take back
// when it needs them, while the block keeps its size: where the calling thread
// keeps such a block once it is released (below), it then serves the next block
// of its old size, most often without a page fault. False where the thread would
// not keep it (the caller may shrink the block with Reallocate instead).
bool DropTail(void* block, std::size_t bytes);

// For a std::unique_ptr that owns a block from Allocate.
struct BlockReleaser {
    void operator()(void* block) const { Release(block); }
};

// Release keeps the calling thread's last four blocks of 1 MiB or more (160 MiB at
// most) for its next large blocks, and frees them when the thread ends or the heap
// refuses a block (IMAGELIB_KEEP_BLOCKS=0 in the environment: never). This frees
// them now (ReleaseImageMemory, and a test that compares the heap before and after
// a large load).
void ReleaseKeptBlocks();

// Test hook: the allocation after `successes` more successful ones fails, as do all
// later ones, until it is called with a negative value (the default: never fail).
void FailAllocationsAfter(long successes);

// Test hook: while on, every new block starts 8 bytes past a 16-byte boundary, as
// a heap that promises only 8-byte alignment may give it (glibc's, always 16-byte
// aligned, hides code that aligns to less), and so does a block Reallocate moves
// one of these to. They go back through Release or Reallocate as usual, also once
// the hook is off again; a block its caller frees with free itself
// (Base64Decode's) must not be made while it is on.
void OffsetBlocksFromAlignment(bool on);

// Test hook: blocks from this allocator not yet given back through Release (a
// block a caller frees with free itself, such as Base64Decode's, stays counted).
long LiveAllocations();

}  // namespace imagelib
