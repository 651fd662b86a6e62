#pragma once
// The work a load does where an input can make it repeat itself: the records a
// reader walks (again and again when they are shared), the bytes it copies or
// assembles. Readers count such work here as they do it, per thread; tests hold
// hostile inputs to work in proportion to their size by reading the count before
// and after a load, where wall-clock time would depend on the machine.
#include <cstdint>

namespace imagelib::decode {

inline thread_local uint64_t workCounted = 0;

inline void CountWork(uint64_t units) {
    workCounted += units;
}

// The units counted on this thread so far.
inline uint64_t WorkCounted() {
    return workCounted;
}

}  // namespace imagelib::decode
