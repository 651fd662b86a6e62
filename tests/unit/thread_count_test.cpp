// The threads a save starts: as many as the process may use (its affinity mask, a
// cgroup quota), IMAGELIB_THREADS or SetImageThreads when set, none for small work;
// and the file is the same whatever the count. The same program also runs under
// `taskset -c 0`, where the automatic count must start no thread at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "imagelib/core/thread_count.h"
#include "imagelib/encode/png_encoder.h"
#include "imagelib/imagelib.h"
#include "support/skip.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A gradient with a little noise, as RGB rows; every other band of 64 rows a
// pattern that repeats every 37 pixels (where the fastest effort finds repeats).
Bytes Picture(int32_t width, int32_t height) {
    Bytes rows(std::size_t(width) * std::size_t(height) * 3);
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const std::size_t x = i / 3 % std::size_t(width), y = i / 3 / std::size_t(width);
        rows[i] = y / 64 % 2 == 0 ? uint8_t(x + y / 4 + (noise >> 29))
                                  : uint8_t(((x + 5 * y) % 37 * 3 + i % 3) * 2654435761u >> 24);
    }
    return rows;
}

void SetVariable(const char* value) {
#if defined(_WIN32)
    _putenv_s("IMAGELIB_THREADS", value == nullptr ? "" : value);
#else
    if (value == nullptr)
        unsetenv("IMAGELIB_THREADS");
    else
        setenv("IMAGELIB_THREADS", value, 1);
#endif
}

struct Encoded {
    Bytes png;
    long threads = 0;  // helper threads started
};

Encoded Encode(const Bytes& rows, int32_t width, int32_t height,
               int32_t effort = imagelib::kPNGDefaultEffort) {
    const long before = imagelib::ThreadsStarted();
    const imagelib::EncodedPNG png = imagelib::EncodePNG(rows.data(), width, height, 3, effort);
    EXPECT_NE(png.bytes, nullptr);
    Encoded result;
    if (png.bytes) result.png.assign(png.bytes.get(), png.bytes.get() + png.size);
    result.threads = imagelib::ThreadsStarted() - before;
    return result;
}

unsigned AffinityCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

class ThreadCount : public ::testing::Test {
protected:
    void SetUp() override {
#if !IMAGELIB_WITH_ZLIB
        IMAGELIB_SKIP(NO_PNG_THREADS);
#endif
    }
    void TearDown() override {
        SetImageThreads(0);
        SetVariable(nullptr);
    }
    static constexpr int32_t kWidth = 1024, kHeight = 2046;  // six strips of 341 rows
    Bytes rows = Picture(kWidth, kHeight);
};

TEST(CpuMax, QuotaInCores) {
    const struct {
        const char* text;
        std::optional<unsigned> cores;
    } cases[] = {
        {"max 100000\n", std::nullopt}, {"150000 100000\n", 2u},   {"100000 100000", 1u},
        {"20000 100000\n", 1u},         {"800000 100000\n", 8u},   {"", std::nullopt},
        {"0 100000", std::nullopt},     {"12x 100", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(imagelib::CoresFromCpuMax(c.text), c.cores) << c.text;
}

// Version 1: the CFS quota and period files, and where the process's group of the
// cpu controller lies: on a host, under a combined mount, seen from a container
// (its group the mount's root), and none where only other controllers or version 2
// are mounted or the group is not under the mount's root.
TEST(CpuMax, CfsQuotaAndItsFolder) {
    const struct {
        const char *quota, *period;
        std::optional<unsigned> cores;
    } quotas[] = {
        {"-1\n", "100000\n", std::nullopt},
        {"150000\n", "100000\n", 2u},
        {"50000", "100000", 1u},
        {"400000\n", "100000\n", 4u},
        {"", "100000", std::nullopt},
        {"100000", "0", std::nullopt},
    };
    for (const auto& q : quotas)
        EXPECT_EQ(imagelib::CoresFromCfsQuota(q.quota, q.period), q.cores) << q.quota;

    const std::string cpu = "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
    const std::string both =
        "35 25 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup "
        "rw,cpu,cpuacct\n";
    const std::string container =
        "40 30 0:30 /docker/abc /sys/fs/cgroup/cpu ro,nosuid master:9 - cgroup cgroup rw,cpu\n";
    const std::string others =
        "38 36 0:34 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n"
        "39 36 0:35 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";
    const struct {
        const char* name;
        std::string cgroup, mounts, mountPoint, folder;
    } cases[] = {
        {"host", "2:cpuacct:/\n1:cpu:/\n0::/\n", others + cpu, "/sys/fs/cgroup/cpu",
         "/sys/fs/cgroup/cpu"},
        {"combined", "5:memory:/x\n4:cpu,cpuacct:/user.slice/app\n", both,
         "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu,cpuacct/user.slice/app"},
        {"container", "4:cpu:/docker/abc\n", container, "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu"},
        {"other controllers", "2:cpuacct:/\n0::/\n", others, "", ""},
        {"version 2 only", "0::/a/b\n", "39 36 0:35 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "",
         ""},
        {"another group's view", "4:cpu:/docker/abcdef\n", container, "", ""},
    };
    for (const auto& c : cases) {
        const imagelib::CgroupFolder found = imagelib::CpuCgroupFolderV1(c.cgroup, c.mounts);
        EXPECT_EQ(found.mountPoint, c.mountPoint) << c.name;
        EXPECT_EQ(found.folder, c.folder) << c.name;
    }
}

// Set, by call or variable, the count is what the save starts (one thread being
// the caller's own), at most one a strip; the call wins over the variable; and
// every count writes the same bytes.
TEST_F(ThreadCount, SetCountsAndTheSameFile) {
    SetImageThreads(1);
    const Encoded one = Encode(rows, kWidth, kHeight);
    EXPECT_EQ(one.threads, 0);
    for (const int32_t threads : {2, 3, 6, 40}) {
        SCOPED_TRACE(threads);
        SetImageThreads(threads);
        const Encoded many = Encode(rows, kWidth, kHeight);
        EXPECT_EQ(many.threads, std::min(threads, 6) - 1);
        EXPECT_EQ(many.png, one.png);
    }
    SetImageThreads(0);
    SetVariable("3");
    EXPECT_EQ(Encode(rows, kWidth, kHeight).threads, 2);
    SetImageThreads(1);
    EXPECT_EQ(Encode(rows, kWidth, kHeight).threads, 0);
    SetImageThreads(0);
    SetVariable("none");  // not a count: automatic
    const Encoded automatic = Encode(rows, kWidth, kHeight);
    EXPECT_EQ(automatic.threads, long(std::min(AffinityCores(), 6u)) - 1);
    EXPECT_EQ(automatic.png, one.png);
}

// Each effort on strips writes the same stream on one thread as on several.
TEST_F(ThreadCount, EveryEffortTheSameFileOnAnyCount) {
    for (const int32_t effort : {0, 3, 8}) {
        SCOPED_TRACE(effort);
        SetImageThreads(1);
        const Bytes one = Encode(rows, kWidth, kHeight, effort).png;
        SetImageThreads(4);
        const Encoded four = Encode(rows, kWidth, kHeight, effort);
        EXPECT_EQ(four.threads, 3);
        EXPECT_EQ(four.png, one);
    }
}

// Under one strip of rows no thread pays for itself, whatever the count allows.
TEST_F(ThreadCount, SmallSavesStartNone) {
    SetImageThreads(8);
    EXPECT_EQ(Encode(rows, kWidth, 300).threads, 0);
}

// Run under `taskset -c 0`: the automatic count is the one core.
TEST_F(ThreadCount, OneCoreStartsNone) {
    if (AffinityCores() != 1) IMAGELIB_SKIP(NOT_ONE_CORE);
    EXPECT_EQ(imagelib::UsableThreads(), 1u);
    EXPECT_EQ(Encode(rows, kWidth, kHeight).threads, 0);
}

}  // namespace
