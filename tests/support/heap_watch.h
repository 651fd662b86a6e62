#pragma once
// Watches the process heap: bytes live now, the peak and the largest single request
// since Reset(). The counting is heap_watch.cpp's, linked into the test programs
// that ask for it (imagelib_test(... HEAP_WATCH)).
#include <atomic>
#include <cstddef>

namespace heap_watch {

inline std::atomic<long long> live{0};
inline std::atomic<long long> peak{0};
inline std::atomic<long long> largest{0};

inline void Raise(std::atomic<long long>& mark, long long value) {
    long long seen = mark.load(std::memory_order_relaxed);
    while (value > seen && !mark.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

inline void Requested(std::size_t bytes) {
    Raise(largest, static_cast<long long>(bytes));
}
inline void Added(std::size_t bytes) {
    const auto count = static_cast<long long>(bytes);
    Raise(peak, live.fetch_add(count, std::memory_order_relaxed) + count);
}
inline void Removed(std::size_t bytes) {
    live.fetch_sub(static_cast<long long>(bytes), std::memory_order_relaxed);
}

void Install();  // once, before measuring

// Peak and largest start again from what is live now.
inline void Reset() {
    peak.store(live.load());
    largest.store(0);
}

}  // namespace heap_watch
