// The loads with options: a load into a 256 × 256 box against libvips' thumbnail
// (time and heap peak, one thread each), orientation applied to a 12 MP JPEG and
// an Adobe RGB 12 MP JPEG converted to sRGB, each against the plain load.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "cases.h"
#include "harness.h"
#include "heap_counter.h"
#include "imagelib/imagelib.h"
#include "peers.h"

namespace bench {
namespace {

// Side of the box in pixels, used for both the library and libvips and printed in the heading, so
// changing it here keeps the two sides and the text in step.
constexpr int kBox = 256;

// The named picture of the corpus, else read from the folders (the corpus holds
// only what stb_image reads: no WebP).
struct Pictures {
    // Held by reference, as is `folders`: both must outlive this object and the pointers `Find`
    // gives out.
    const std::vector<Picture>& corpus;
    const std::vector<std::string>& folders;
    // Owned through unique_ptr so that a pointer returned by an earlier `Find` stays valid when
    // this vector grows and moves its elements.
    std::vector<std::unique_ptr<Picture>> read;

    // Corpus entries win over files of the same name, and the folders are tried in their given
    // order. Pictures read earlier are not searched, so asking twice for a file outside the corpus
    // reads it twice.
    const Picture* Find(const std::string& name) {
        for (const Picture& p : corpus)
            if (p.name == name) return &p;
        for (const std::string& folder : folders) {
            std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
            if (!in) continue;
            // `kind` is not set here and keeps the value a new `Picture` starts with; `BenchBoxes`
            // prints `Kind::Other` as WebP.
            auto p = std::make_unique<Picture>();
            p->name = name;
            p->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            int32_t channels = 0;
            // Fills width and height from the encoded bytes. A file the library does not recognise
            // counts as not found, and the next folder is tried; `channels` is only there because
            // the call wants it.
            if (GetImageMemoryInfo(p->bytes.data(), int32_t(p->bytes.size()), &p->width, &p->height,
                                   &channels) != 1)
                continue;
            read.push_back(std::move(p));
            return read.back().get();
        }
        // Null means found nowhere usable; the callers then leave the picture out.
        return nullptr;
    }
};

// The width is copied before the image is destroyed, and -1 stands for a failed load. Destroying
// inside means the timed and heap-counted runs cover the release too.
int64_t LoadWith(const Picture& p, const ImageLoadOptions& options) {
    ImageHeader* image = LoadRGBAMemoryWith(p.bytes.data(), int32_t(p.bytes.size()), &options);
    const int64_t width = image != nullptr ? image->width : -1;
    DestroyImage(image);
    return width;
}

// Releases the image within the run just as `LoadWith` does, so the two differ only in the
// options.
void LoadPlain(const Picture& p) {
    DestroyImage(LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size())));
}

// Expects the library's threads to be off already: `BenchLoadOptions` sees to that before the
// call, since libvips is held to one thread.
void BenchBoxes(Pictures& pictures, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## Loads into a box\n\n`LoadRGBAMemoryWith` into a " << kBox << " × " << kBox
        << " box against libvips' `vips_thumbnail_buffer` into the same box, its pixels "
           "written to memory; one thread each (the library's own threads off), the heap peak "
           "of each on a thread of its own.\n\n"
        << TableHead({"Picture", "MP", "time vs libvips", "peak vs libvips"});
    // No flags, only the box; `BenchOption` does the reverse, a flag and a box of 0 × 0.
    const ImageLoadOptions box{0, kBox, kBox};
    double worstTime = 0, worstPeak = 0;
    // The dashes stay in the report if no picture could be measured.
    std::string worstTimeName = "–", worstPeakName = "–";
    for (const char* name : {"photo_420.jpg", "photo_rgb.png", "photo.webp"}) {
        const Picture* p = pictures.Find(name);
        // A trial thumbnail comes first: a negative result drops the picture before any time is
        // spent on it. The null test must stay on the left, as the right side reads `p`.
        if (p == nullptr || peers::VipsThumbnail(p->bytes.data(), p->bytes.size(), kBox) < 0)
            continue;
        std::fprintf(stderr, "box load of %s, and libvips' thumbnail\n", name);
        const std::vector<double> t = MedianSeconds(
            {{"library", [&] { LoadWith(*p, box); }},
             {"libvips", [&] { peers::VipsThumbnail(p->bytes.data(), p->bytes.size(), kBox); }}},
            s.rounds);
        // Heap peaks come from runs of their own, apart from the timed ones.
        const double peak = double(HeapPeakOnNewThread([&] { LoadWith(*p, box); }));
        const double vipsPeak = double(HeapPeakOnNewThread(
            [&] { peers::VipsThumbnail(p->bytes.data(), p->bytes.size(), kBox); }));
        // Below 1 the library wins: 30 ms against 40 ms gives 0.75.
        const double time = t[0] / t[1], memory = peak / vipsPeak;
        if (time > worstTime) worstTime = time, worstTimeName = name;
        if (memory > worstPeak) worstPeak = memory, worstPeakName = name;
        report.Ratio("box load vs libvips", p->kind == Kind::Other ? "WebP" : KindName(p->kind),
                     time);
        out << "| " << name << " | " << Fixed(double(p->width) * p->height / 1e6, 1) << " | "
            << Fixed(time) << " | " << Fixed(memory) << " |\n";
    }
    out << "\n";
    // Both goals are judged by the worst picture, not by a median, so one slow or hungry load is
    // enough to miss them.
    report.Goal({"Box loads", "time / libvips thumbnail, worst", "≤ 1.00", worstTime, worstTimeName,
                 worstTime <= 1.00});
    report.Goal({"Box loads", "heap peak / libvips thumbnail, worst", "≤ 1.00", worstPeak,
                 worstPeakName, worstPeak <= 1.00});
}

// One option on one picture against the plain load of it.
void BenchOption(Pictures& pictures, const Settings& s, Report& report, const char* name,
                 uint32_t flag, const char* goal, double target) {
    const Picture* p = pictures.Find(name);
    if (p == nullptr) return;
    std::fprintf(stderr, "%s of %s, and its plain load\n", goal, name);
    const ImageLoadOptions options{flag, 0, 0};
    // Kept as a lambda so that exactly the same pair runs under both thread settings.
    const auto time = [&] {
        return MedianSeconds(
            {{"option", [&] { LoadWith(*p, options); }}, {"plain", [&] { LoadPlain(*p); }}},
            s.rounds);
    };
    const std::vector<double> t = time();
    SetImageThreads(1);
    const std::vector<double> one = time();
    // Back to all cores, or whatever is measured next would run on one.
    SetImageThreads(0);
    // With a plain load of 50 ms and 54 ms with the option the ratio is 1.08, which meets a target
    // of 1.10.
    const double ratio = t[0] / t[1];
    report.Details() << "| " << name << " | " << goal << " | " << Fixed(t[1] * 1e3, 1) << " | "
                     << Fixed(ratio) << " | " << Fixed(one[0] / one[1]) << " |\n";
    report.Goal({goal, "load with the option / plain load", "≤ " + Fixed(target), ratio, name,
                 ratio <= target});
}

}  // namespace

void BenchLoadOptions(const std::vector<Picture>& corpus, const std::vector<std::string>& folders,
                      const Settings& s, Report& report) {
    Pictures pictures{corpus, folders, {}};
    SetImageThreads(1);
    BenchBoxes(pictures, s, report);
    // Ends the single-thread stretch that the box loads need; `BenchOption` expects to start on
    // all cores.
    SetImageThreads(0);
    report.Details() << "## Orientation and colour\n\nThe load with the option against the plain "
                        "load of the same 12 MP JPEG (its EXIF orientation 6; its Adobe RGB "
                        "profile), on all cores and on one (`SetImageThreads(1)`).\n\n"
                     << TableHead({"Picture", "Option", "plain load ms", "with / plain",
                                   "one core: with / plain"});
    BenchOption(pictures, s, report, "photo_12mp_turned.jpg", kLoadApplyOrientation, "Orientation",
                1.10);
    BenchOption(pictures, s, report, "photo_12mp_adobergb.jpg", kLoadConvertToSrgb,
                "Colour conversion", 1.50);
    report.Details() << "\n";
}

}  // namespace bench
