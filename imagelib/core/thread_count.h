#pragma once
// How many threads the library's calls may use: the count SetImageThreads set,
// else IMAGELIB_THREADS's, else the cores the process may run on (its affinity
// mask, lowered to its cgroup's CPU quota where one is set: cgroup version 2's
// cpu.max, or version 1's CFS quota).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imagelib {

// At least 1.
unsigned UsableThreads();

// 0 (or below): automatic again; 1: never start a thread.
void SetThreadLimit(int32_t threads);

// The cores a cgroup's cpu.max text ("max 100000", "150000 100000") allows, rounded
// up; nothing where it sets no quota or is not understood.
std::optional<unsigned> CoresFromCpuMax(std::string_view cpuMax);

// Version 1 cgroups: the cores cpu.cfs_quota_us and cpu.cfs_period_us allow ("-1":
// no quota), rounded up; and the folder of the process's group in the cpu
// controller's hierarchy, from /proc/self/cgroup ("4:cpu,cpuacct:/a/b") and
// /proc/self/mountinfo (where that hierarchy is mounted, and which of its groups
// is at the mount point); both empty where there is none.
std::optional<unsigned> CoresFromCfsQuota(std::string_view quota, std::string_view period);
struct CgroupFolder {
    std::string mountPoint, folder;  // the folder within the mount point
};
CgroupFolder CpuCgroupFolderV1(std::string_view procCgroup, std::string_view mountInfo);

// Counts each helper thread RunOnThreads starts (tests read the count).
void CountThreadStarted();
long ThreadsStarted();

}  // namespace imagelib
