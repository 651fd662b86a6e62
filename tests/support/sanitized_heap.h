#pragma once
// IMAGELIB_TEST_SANITIZED_HEAP is 1 in a build under AddressSanitizer or
// ThreadSanitizer: their heap replaces glibc's (no mapping thresholds, no
// mallinfo2 of its own) and the library's allocator keeps no blocks there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IMAGELIB_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define IMAGELIB_TEST_SANITIZED_HEAP 1
#endif
#endif
#ifndef IMAGELIB_TEST_SANITIZED_HEAP
#define IMAGELIB_TEST_SANITIZED_HEAP 0
#endif
