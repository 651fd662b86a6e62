// SetImageThreads and ReleaseImageMemory: how much of the machine the library takes.
#include "imagelib/core/allocator.h"
#include "imagelib/core/thread_count.h"
#include "imagelib/imagelib.h"

void SetImageThreads(int32_t threads) {
    imagelib::SetThreadLimit(threads);
}

void ReleaseImageMemory(void) {
    imagelib::ReleaseKeptBlocks();
}
