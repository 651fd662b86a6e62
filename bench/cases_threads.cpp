// Loading on threads: the corpus loaded on one thread and on N at once, beside
// peers run the same way, which tell the machine's share of any shortfall from
// the library's.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cases.h"
#include "harness.h"
#include "imagelib/imagelib.h"
#include "peers.h"
#include "thread_team.h"

namespace bench {
namespace {

// Processor seconds the whole machine spent busy so far (every program, all
// cores); NaN where /proc/stat cannot be read.
double MachineBusySeconds() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, wait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> wait >> irq >> softirq >> steal) ||
        cpu != "cpu")
        return NAN;
    return (user + nice + system + irq + softirq + steal) / double(sysconf(_SC_CLK_TCK));
}

double ProcessCpuSeconds(long* preempted) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    *preempted = usage.ru_nivcsw;
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What the timed runs of one contender cost, summed over its runs after the first
// (the warm-up).
struct Meter {
    int runs = 0;
    double wall = 0, cpu = 0, machine = 0;
    long preempted = 0;

    double CoresBusy() const { return cpu / wall; }
    double OthersCores() const { return (machine - cpu) / wall; }  // other programs'
};

std::function<void()> Metered(Meter& meter, std::function<void()> run) {
    return [&meter, run = std::move(run), first = true]() mutable {
        long preemptedBefore = 0, preemptedAfter = 0;
        const double machineBefore = MachineBusySeconds(),
                     cpuBefore = ProcessCpuSeconds(&preemptedBefore);
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        const double cpu = ProcessCpuSeconds(&preemptedAfter) - cpuBefore;
        const double machine = MachineBusySeconds() - machineBefore;
        if (std::exchange(first, false)) return;
        ++meter.runs;
        meter.wall += wall.count();
        meter.cpu += cpu;
        meter.machine += machine;
        meter.preempted += preemptedAfter - preemptedBefore;
    };
}

// The thread's own block, kept from run to run: copies into it fault no page in.
uint8_t* ThreadBlock(std::size_t bytes) {
    thread_local std::vector<uint8_t> block;
    if (block.size() < bytes) block.assign(bytes, 1);
    return block.data();
}

thread_local volatile uint64_t arithmeticResult = 0;  // stored, so the loop is kept

// Arithmetic in registers, as long as the picture is large: work that shares
// nothing between cores, so its CPU per load tells whether the cores themselves
// run slower when all are busy.
void Arithmetic(const Picture& p) {
    uint64_t x = uint64_t(p.width) * uint64_t(p.height);
    for (uint64_t i = x / 4; i > 0; --i)
        x = (x * 6364136223846793005u + 1442695040888963407u) ^ (x >> 17);
    arithmeticResult = x;
}

std::size_t PictureBytes(const Picture& p) {
    return std::size_t(p.width) * p.height * 4;
}

struct Work {
    const char* name;
    std::vector<const Picture*> pictures;
    std::function<void(const Picture&)> perPicture;
};

std::vector<const Picture*> PicturesOf(const std::vector<Picture>& corpus, bool jpegsOnly) {
    std::vector<const Picture*> pictures;
    for (const Picture& p : corpus)
        if (!jpegsOnly || p.kind == Kind::Jpeg) pictures.push_back(&p);
    return pictures;
}

struct Result {
    double one = 0, all = 0;  // median seconds
    Meter oneMeter, allMeter;
    double Scaling() const { return one / all; }
    // Processor time per load on N threads over that on one (N times the loads).
    double CpuPerLoad(unsigned n) const {
        return (allMeter.cpu / allMeter.runs) / (n * oneMeter.cpu / oneMeter.runs);
    }
};

std::string Cell(double value, int decimals = 2) {
    return std::isnan(value) ? "–" : Fixed(value, decimals);
}

}  // namespace

void BenchThreads(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    ThreadTeam team(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    const unsigned n = team.Size();
    std::fprintf(stderr, "loading the corpus on 1 and %u threads\n", n);
    std::size_t largest = 0;
    for (const Picture& p : corpus) largest = std::max(largest, PictureBytes(p));
    const std::vector<uint8_t> source(largest, 7);
    const std::vector<const Picture*> all = PicturesOf(corpus, false);
    const std::vector<Work> works{
        {"library", all,
         [](const Picture& p) {
             DestroyImage(LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size())));
         }},
        // The decoder the library runs on JPEGs, as a user calls it: each picture
        // into a fresh block.
        {"TurboJPEG, the JPEGs", PicturesOf(corpus, true),
         [](const Picture& p) { peers::TurboJpegLoad(p.bytes.data(), p.bytes.size()); }},
        {"arithmetic (registers only)", all, Arithmetic},
        {"memcpy of each picture's RGBA bytes", all, [&source](const Picture& p) {
             std::memcpy(ThreadBlock(source.size()), source.data(), PictureBytes(p));
         }}};
    // One run: the corpus once on each of `threads` threads, picture by picture
    // (all threads on the same picture at about the same time), the loads handed
    // out one by one to whichever thread is free.
    const auto runOn = [&](const Work& work, unsigned threads) {
        return [&work, &team, threads] {
            team.Share(threads, threads * work.pictures.size(),
                       [&](std::size_t k) { work.perPicture(*work.pictures[k / threads]); });
        };
    };
    std::vector<Result> results(works.size());
    std::vector<Contender> contenders;
    for (std::size_t i = 0; i < works.size(); ++i) {
        contenders.push_back({"one thread", Metered(results[i].oneMeter, runOn(works[i], 1))});
        contenders.push_back({"all threads", Metered(results[i].allMeter, runOn(works[i], n))});
    }
    const std::vector<double> t = MedianSeconds(contenders, s.rounds);
    for (std::size_t i = 0; i < works.size(); ++i)
        results[i].one = t[2 * i], results[i].all = t[2 * i + 1];

    auto& out = report.Details();
    out << "## Loading on threads\n\nEvery picture of the corpus loaded once (`LoadRGBAMemory`, "
           "`DestroyImage`) on one thread, and N times on N threads at once (N = the logical CPUs, "
           "up to 16); *scaling* is the N-thread throughput over N × the one-thread throughput. "
           "The threads are started once and warmed up; on N threads the loads go picture by "
           "picture to whichever thread is free, so a thread the machine holds back does not "
           "hold up the run. The peers run the same way: TurboJPEG on the corpus's JPEGs as a "
           "user calls it (each picture into a fresh block: the kernel's page faults on N "
           "threads), arithmetic in registers for as long as each picture is large (the cores' "
           "own speed when all are busy), and a copy of each picture's RGBA bytes into a block "
           "the thread keeps (the memory bandwidth the machine gives N threads).\n\n"
           "*CPU per load* is the processor time (user + system) per load on N threads over "
           "that on one: above 1, the threads slow each other's work (memory, caches, the "
           "kernel's locks). *Cores busy* is the N-thread runs' processor time over their wall "
           "time, *others' cores* the cores the machine's other programs kept busy meanwhile, "
           "and *preempted* the involuntary context switches per N-thread run.\n\n"
        << TableHead({"Work", "N", "one thread s", "N threads s", "throughput × one thread",
                      "scaling", "CPU per load N / one", "cores busy", "others' cores",
                      "preempted"});
    for (std::size_t i = 0; i < works.size(); ++i) {
        const Result& r = results[i];
        out << "| " << works[i].name << " | " << n << " | " << Fixed(r.one, 3) << " | "
            << Fixed(r.all, 3) << " | " << Fixed(n * r.Scaling()) << " | " << Fixed(r.Scaling())
            << " | " << Fixed(r.CpuPerLoad(n)) << " | " << Fixed(r.allMeter.CoresBusy(), 1) << " | "
            << Cell(r.allMeter.OthersCores(), 1) << " | " << r.allMeter.preempted / r.allMeter.runs
            << " |\n";
    }
    const double scaling = results[0].Scaling();
    const double othersCores = results[0].allMeter.OthersCores();
    if (!std::isnan(othersCores)) {
        const double left = std::clamp(n - othersCores, 1.0, double(n));
        out << "\nWhile the library loaded on " << n << " threads, the machine's other programs "
            << "kept " << Fixed(othersCores, 1) << " cores busy: the " << Fixed(left, 1)
            << " cores left allow a scaling of about " << Fixed(left / n) << " at most.";
    }
    out << " Arithmetic, which shares nothing between threads, scaled "
        << Fixed(results[2].Scaling()) << " in this run and the copy "
        << Fixed(results[3].Scaling())
        << "; the library's CPU per load N / one above arithmetic's is what the threads' shared "
           "memory and caches cost it.\n";
    out << "\n";
    report.Goal({"Threads", "N-thread throughput / (N × one thread), N = " + std::to_string(n),
                 "≥ 0.75", scaling, "–", scaling >= 0.75});
}

}  // namespace bench
