#include "imagelib/core/thread_count.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace imagelib {
namespace {

constexpr unsigned kMostThreads = 256;

std::atomic<int32_t> threadLimit{0};
std::atomic<long> threadsStarted{0};

std::optional<unsigned> PositiveNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

#if defined(__linux__)
// The whole of a small text file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
        text.assign(buffer, length);
        std::fclose(file);
    }
    return text;
}

// The cgroup (version 2) the process is in, as /proc/self/cgroup names it ("0::/a/b").
std::string OwnCgroup() {
    const std::string text = ReadSmallFile("/proc/self/cgroup");
    const std::size_t at = text.find("0::");
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return "";
    const std::size_t end = text.find('\n', at);
    return text.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
}

// The tightest quota of the process's cgroup and those above it.
std::optional<unsigned> CgroupCores() {
    std::optional<unsigned> cores;
    std::string group = OwnCgroup();
    while (true) {
        const std::string dir = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
        if (const auto quota = CoresFromCpuMax(ReadSmallFile(dir + "/cpu.max")))
            cores = std::min(cores.value_or(*quota), *quota);
        const std::size_t slash = group.rfind('/');
        if (group.empty() || slash == std::string::npos || group == "/") break;
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
    return cores;
}

unsigned AffinityCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
    return unsigned(CPU_COUNT(&set));
}
#elif defined(_WIN32)
std::optional<unsigned> CgroupCores() {
    return std::nullopt;
}

unsigned AffinityCores() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return std::thread::hardware_concurrency();
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
}
#else
std::optional<unsigned> CgroupCores() {
    return std::nullopt;
}

unsigned AffinityCores() {
    return std::thread::hardware_concurrency();
}
#endif

unsigned AutomaticThreads() {
    unsigned cores = AffinityCores();
    if (const auto quota = CgroupCores()) cores = std::min(cores, *quota);
    return cores;
}

}  // namespace

std::optional<unsigned> CoresFromCpuMax(std::string_view cpuMax) {
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' '))
        cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = PositiveNumber(cpuMax.substr(0, space));
    const auto period = PositiveNumber(cpuMax.substr(space + 1));
    if (!quota || !period) return std::nullopt;  // "max": no quota
    return (*quota + *period - 1) / *period;
}

unsigned UsableThreads() {
    int32_t threads = threadLimit.load(std::memory_order_relaxed);
    if (threads <= 0) {
        const char* setting = std::getenv("IMAGELIB_THREADS");
        threads = int32_t(PositiveNumber(setting ? setting : "").value_or(0));
    }
    const unsigned count = threads > 0 ? unsigned(threads) : AutomaticThreads();
    return std::clamp(count, 1u, kMostThreads);
}

void SetThreadLimit(int32_t threads) {
    threadLimit.store(std::max(threads, int32_t{0}), std::memory_order_relaxed);
}

void CountThreadStarted() {
    threadsStarted.fetch_add(1, std::memory_order_relaxed);
}

long ThreadsStarted() {
    return threadsStarted.load(std::memory_order_relaxed);
}

}  // namespace imagelib
