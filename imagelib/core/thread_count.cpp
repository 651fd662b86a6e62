#include "imagelib/core/thread_count.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

// part(piece) for each non-empty piece of `text` between separators.
template <typename Part>
void ForEachPart(std::string_view text, char separator, const Part& part) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        if (end > at) part(text.substr(at, end - at));
        at = end + 1;
    }
}

// The words of a line, between spaces.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    ForEachPart(line, ' ', [&](std::string_view word) { words.push_back(word); });
    return words;
}

// Whether a comma-separated list holds `word`.
bool HasWord(std::string_view list, std::string_view word) {
    bool has = false;
    ForEachPart(list, ',', [&](std::string_view item) { has = has || item == word; });
    return has;
}

std::optional<unsigned> PositiveNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

#if defined(__linux__)
// The first `most` bytes of a small text file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path, std::size_t most = 512) {
    std::string text(most, '\0');
    std::size_t length = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        for (std::size_t got;
             length < most && (got = std::fread(text.data() + length, 1, most - length, file)) > 0;)
            length += got;
        std::fclose(file);
    }
    text.resize(length);
    return text;
}

// The cgroup (version 2) the process is in, as /proc/self/cgroup (`text`) names
// it ("0::/a/b").
std::string OwnCgroup(const std::string& text) {
    const std::size_t at = text.find("0::");
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return "";
    const std::size_t end = text.find('\n', at);
    return text.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
}

// The tightest quota of the group in `folder` and those above it up to `top`,
// each read by `quota`.
template <typename Quota>
std::optional<unsigned> TightestQuota(std::string folder, const std::string& top,
                                      const Quota& quota) {
    std::optional<unsigned> cores;
    while (true) {
        if (const auto q = quota(folder)) cores = std::min(cores.value_or(*q), *q);
        const std::size_t slash = folder.rfind('/');
        if (folder.size() <= top.size() || slash == std::string::npos || slash < top.size()) break;
        folder.resize(slash);
    }
    return cores;
}

// The tightest quota of the process's cgroup and those above it: version 2's
// cpu.max, else version 1's CFS quota.
std::optional<unsigned> CgroupCores() {
    const std::string procCgroup = ReadSmallFile("/proc/self/cgroup");
    const std::string top = "/sys/fs/cgroup", group = OwnCgroup(procCgroup);
    const auto v2 = TightestQuota(top + (group == "/" ? "" : group), top, [](const std::string& f) {
        return CoresFromCpuMax(ReadSmallFile(f + "/cpu.max"));
    });
    if (v2) return v2;
    // Where the cpu controller's hierarchy holds the group: found once, as the
    // mounts and the process's place in them stay put while it runs (its quota,
    // read on each call, may change).
    static const CgroupFolder v1 =
        CpuCgroupFolderV1(procCgroup, ReadSmallFile("/proc/self/mountinfo", 1 << 16));
    if (v1.folder.empty()) return std::nullopt;
    return TightestQuota(v1.folder, v1.mountPoint, [](const std::string& f) {
        return CoresFromCfsQuota(ReadSmallFile(f + "/cpu.cfs_quota_us"),
                                 ReadSmallFile(f + "/cpu.cfs_period_us"));
    });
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
    cpuMax = Trimmed(cpuMax);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = PositiveNumber(cpuMax.substr(0, space));
    const auto period = PositiveNumber(cpuMax.substr(space + 1));
    if (!quota || !period) return std::nullopt;  // "max": no quota
    return (*quota + *period - 1) / *period;
}

std::optional<unsigned> CoresFromCfsQuota(std::string_view quota, std::string_view period) {
    const auto q = PositiveNumber(Trimmed(quota)), p = PositiveNumber(Trimmed(period));
    if (!q || !p) return std::nullopt;  // "-1": no quota
    return (*q + *p - 1) / *p;
}

CgroupFolder CpuCgroupFolderV1(std::string_view procCgroup, std::string_view mountInfo) {
    // "ID:controllers:path", the controllers those of one hierarchy.
    std::optional<std::string_view> group;
    ForEachPart(procCgroup, '\n', [&](std::string_view line) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) return;
        if (HasWord(line.substr(first + 1, second - first - 1), "cpu"))
            group = line.substr(second + 1);
    });
    // "id parent major:minor root point options... - cgroup source superoptions".
    CgroupFolder found;
    ForEachPart(mountInfo, '\n', [&](std::string_view line) {
        const std::size_t dash = line.find(" - ");
        if (!group || !found.folder.empty() || dash == std::string_view::npos) return;
        const auto after = Words(line.substr(dash + 3)), before = Words(line.substr(0, dash));
        if (after.size() < 3 || after[0] != "cgroup" || !HasWord(after[2], "cpu")) return;
        if (before.size() < 5) return;
        // The group lies under the mount's root group, or it is another's view.
        const std::string_view root = before[3] == "/" ? "" : before[3], point = before[4];
        if (group->substr(0, root.size()) != root) return;
        std::string_view rest = group->substr(root.size());
        if (!rest.empty() && rest[0] != '/') return;
        if (rest == "/") rest = "";
        found = {std::string(point), std::string(point) + std::string(rest)};
    });
    return found;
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
