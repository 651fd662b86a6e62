#pragma once
// How many threads the library's calls may use: the count SetImageThreads set,
// else IMAGELIB_THREADS's, else the cores the process may run on (its affinity
// mask, lowered to its cgroup's CPU quota where one is set).
#include <cstdint>
#include <optional>
#include <string_view>

namespace imagelib {

// At least 1.
unsigned UsableThreads();

// 0 (or below): automatic again; 1: never start a thread.
void SetThreadLimit(int32_t threads);

// The cores a cgroup's cpu.max text ("max 100000", "150000 100000") allows, rounded
// up; nothing where it sets no quota or is not understood.
std::optional<unsigned> CoresFromCpuMax(std::string_view cpuMax);

// Counts each helper thread RunOnThreads starts (tests read the count).
void CountThreadStarted();
long ThreadsStarted();

}  // namespace imagelib
