#pragma once
// What the fuzz targets share: a failed invariant aborts with its reason, which
// libFuzzer reports as a crash and keeps the input of.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// Touches every byte of `rows` rows of `rowBytes` bytes, `pitch` apart, so that the
// sanitizer sees a read of each; the sum keeps the reads from being dropped.
inline void ReadRows(const uint8_t* first, int64_t rowBytes, int64_t rows, int64_t pitch) {
    uint64_t sum = 0;
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < rowBytes; ++x) sum += first[y * pitch + x];
    volatile uint64_t sink = sum;
    (void)sink;
}

}  // namespace fuzz
