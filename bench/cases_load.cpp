// Loading: LoadRGBAMemory against the decoders a user would call instead, and the
// heap a load needs at its peak.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "cases.h"
#include "harness.h"
#include "heap_counter.h"
#include "imagelib/imagelib.h"
#include "peers.h"

namespace bench {
namespace {

// Measures how long the library takes to load a picture and how much heap it needs, next to
// decoders called directly. PeersOf chooses the decoders for a picture's format, and
// LibraryDecoderOf names the one whose time is taken as the library's baseline. BenchLoading
// compares them one picture at a time, BenchJpegKeptOutput repeats the JPEG comparison with a
// reused output buffer, and BenchLoadMemory looks at heap peaks of large pictures. Times come back
// in the order in which the contenders were listed, so the code reads them by position.
struct Peer {
    const char* name;
    int64_t (*load)(const uint8_t*, std::size_t);
};
// BenchLoading compares these names by address, not by text. That works because copies of a Peer
// keep the same pointer, so a peer must come from these constants and not be built again from an
// equal literal.
constexpr Peer kStb{"stb_image", peers::StbLoad};
constexpr Peer kTurboJpeg{"TurboJPEG", peers::TurboJpegLoad};
constexpr Peer kSpng{"libspng", peers::SpngLoad};

// The list is never empty, so a fastest peer exists for each picture. Its order fixes where each
// peer's time is found.
std::vector<Peer> PeersOf(const Picture& p) {
    if (p.kind == Kind::Jpeg) return {kStb, kTurboJpeg};
    if (p.kind == Kind::Png) return {kStb, kSpng};
    return {kStb};
}

// The decoder the library itself runs on such a picture: the baseline for its
// own share of the work. Null where the library's own reader decodes it (PNG and
// BMP), which leaves no other decoder to compare with.
const char* LibraryDecoderOf(const Picture& p) {
    if (p.kind == Kind::Jpeg) return kTurboJpeg.name;
    if (p.kind == Kind::Png || p.kind == Kind::Bmp) return nullptr;
    return kStb.name;
}

// A failed load is reported but not stopped, so its time still enters the results. Freeing the
// image is part of the time.
void LoadWithLibrary(const Picture& p) {
    ImageHeader* image = LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size()));
    if (image == nullptr) std::fprintf(stderr, "%s: %s\n", p.name.c_str(), GetLastImageMessage());
    DestroyImage(image);
}

double Megapixels(const Picture& p) {
    return double(p.width) * p.height / 1e6;
}

std::string Describe(const Picture& p) {
    return std::string(KindName(p.kind)) + (p.progressive ? " progressive" : "");
}

}  // namespace

void BenchLoading(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## Loading (`LoadRGBAMemory`)\n\nLibrary time over each peer's; *own share* is the "
           "library's time over that of the decoder it runs on, minus 1 (its allocation, "
           "swizzle and checks), where it runs on another decoder.\n\n"
        << "*vs floor* (PNG) is the library's time over libdeflate inflating the file's image "
           "data into memory already touched.\n\n"
        << TableHead({"Picture", "Kind", "MP", "vs stb_image", "vs TurboJPEG", "vs libspng",
                      "vs floor", "vs fastest", "library's decoder", "own share"});
    // `versusFastest` gets a value for each picture, `ownShares` just for those whose baseline
    // decoder was timed, so the second can be shorter or empty.
    std::vector<double> versusFastest, ownShares;
    double worstJpeg = 0;  // the library's time over TurboJPEG's, worst JPEG
    std::string worstJpegName = "–";
    for (const Picture& p : corpus) {
        std::fprintf(stderr, "loading %s\n", p.name.c_str());
        // The order matters below: the library's time is t[0], peer i's is t[i + 1], and a PNG's
        // floor, added last, is t.back().
        std::vector<Contender> contenders{{"library", [&p] { LoadWithLibrary(p); }}};
        const std::vector<Peer> peers = PeersOf(p);
        // The calls keep references to elements of `peers`, so that vector must stay alive and
        // unchanged until MedianSeconds has returned.
        for (const Peer& peer : peers)
            contenders.push_back(
                {peer.name, [&p, &peer] { peer.load(p.bytes.data(), p.bytes.size()); }});
        if (p.kind == Kind::Png) contenders.push_back({"floor", PngFloor(p)});
        const std::vector<double> t = MedianSeconds(contenders, s.rounds);
        // `fastest` is taken over the peers alone. The floor stays out of it, as inflating the
        // data is just one part of decoding a PNG.
        double fastest = std::numeric_limits<double>::max(), own = 0;
        std::string cells[3] = {"–", "–", "–"};
        for (std::size_t i = 0; i < peers.size(); ++i) {
            fastest = std::min(fastest, t[i + 1]);
            const char* decoder = LibraryDecoderOf(p);
            // Here the names are compared as text. With 10.4 ms for the library and 10.0 ms for
            // its decoder, the share becomes 0.04 and the cell shows 4.0 %.
            if (decoder != nullptr && std::string(peers[i].name) == decoder) own = t[i + 1];
            const int column = peers[i].name == kStb.name         ? 0
                               : peers[i].name == kTurboJpeg.name ? 1
                                                                  : 2;
            cells[column] = Fixed(t[0] / t[i + 1]);
            if (peers[i].name == kTurboJpeg.name && t[0] / t[i + 1] > worstJpeg)
                worstJpeg = t[0] / t[i + 1], worstJpegName = p.name;
            report.Ratio(std::string("load vs ") + peers[i].name, Describe(p), t[0] / t[i + 1]);
        }
        const std::string floorCell = p.kind == Kind::Png ? Fixed(t[0] / t.back()) : "–";
        if (p.kind == Kind::Png) report.Ratio("load vs floor", Describe(p), t[0] / t.back());
        versusFastest.push_back(t[0] / fastest);
        std::string shareCell = "–";
        // `own` is still 0 when the picture has no baseline, and the cell keeps its dash. The
        // share goes below zero when the library beats the decoder called directly: 9.5 ms against
        // 10.0 ms gives −0.05.
        if (own > 0) {
            ownShares.push_back(t[0] / own - 1);
            shareCell = Fixed(100 * ownShares.back(), 1) + " %";
        }
        const char* decoder = LibraryDecoderOf(p);
        out << "| " << p.name << " | " << Describe(p) << " | " << Fixed(Megapixels(p), 1) << " | "
            << cells[0] << " | " << cells[1] << " | " << cells[2] << " | " << floorCell << " | "
            << Fixed(versusFastest.back()) << " | " << (decoder != nullptr ? decoder : "own reader")
            << " | " << shareCell << " |\n";
    }
    out << "\n";
    // The median decides whether the goal is met; the largest ratio is shown beside it for
    // information.
    const double ratio = Median(versusFastest);
    const double share = ownShares.empty() ? 0 : Median(ownShares);
    report.Goal({"Loading", "library / fastest peer", "≤ 1.00", ratio,
                 Fixed(*std::max_element(versusFastest.begin(), versusFastest.end())),
                 ratio <= 1.0});
    if (!ownShares.empty())
        report.Goal({"Loading", "own share of the work (fraction)", "≤ 0.05", share,
                     Fixed(*std::max_element(ownShares.begin(), ownShares.end())), share <= 0.05});
    // The dash is still there if the corpus has no JPEG, and the goal is then left out.
    if (worstJpegName != "–")
        report.Goal({"JPEG loading", "library / TurboJPEG into fresh memory, worst JPEG", "≤ 1.00",
                     worstJpeg, worstJpegName, worstJpeg <= 1.0});
}

namespace {

// Seconds of the small picture's load by each contender (the library, TurboJPEG
// into its kept buffer), each right after a large picture was decoded on another
// thread: the median over the rounds.
std::pair<double, double> SmallAfterLarge(const Picture& small, const Picture& large, int rounds) {
    std::vector<double> library, turbo;
    for (int r = 0; r < rounds; ++r)
        for (const bool ours : {true, false}) {
            // The join ends the large decode before the clock starts, so its time is not counted.
            // The library does this decode before either contender, which gives both the same
            // start, and the small picture then loads on the calling thread.
            std::thread([&] { LoadWithLibrary(large); }).join();
            const auto start = std::chrono::steady_clock::now();
            if (ours)
                LoadWithLibrary(small);
            else
                peers::TurboJpegLoadKept(small.bytes.data(), small.bytes.size());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (ours ? library : turbo).push_back(seconds);
        }
    return {Median(library), Median(turbo)};
}

// Each limit belongs to the class above it: exactly 2 megapixels counts as "2 to 8 MP". A picture
// of 256 × 256 has about 0.07 megapixels and falls under "icons".
const char* SizeClass(const Picture& p) {
    const double mp = Megapixels(p);
    return mp < 0.1 ? "icons" : mp < 2 ? "under 2 MP" : mp < 8 ? "2 to 8 MP" : "8 MP and more";
}

}  // namespace

void BenchJpegKeptOutput(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## JPEG against TurboJPEG with kept output\n\nThe library's time over TurboJPEG's "
           "when TurboJPEG decodes into one buffer kept from call to call (as the library keeps "
           "its blocks): decoding against decoding, page faults on neither side after the "
           "first. *after large*: the picture loaded right after a large one was decoded on "
           "another thread.\n\n"
        << TableHead({"Picture", "size class", "MP", "vs TurboJPEG, kept output"});
    // A map keeps the classes sorted by name, so the goals come out in text order ("2 to 8 MP"
    // before "icons"), not by picture size.
    std::map<std::string, std::vector<double>> classes;
    std::vector<double> all;
    // The strict comparison below keeps the first of several equally large JPEGs. The pointer
    // refers into the corpus.
    const Picture* large = nullptr;
    for (const Picture& p : corpus)
        if (p.kind == Kind::Jpeg && (large == nullptr || Megapixels(p) > Megapixels(*large)))
            large = &p;
    for (const Picture& p : corpus) {
        if (p.kind != Kind::Jpeg) continue;
        std::fprintf(stderr, "JPEG, kept output: %s\n", p.name.c_str());
        const std::vector<double> t =
            MedianSeconds({{"library", [&p] { LoadWithLibrary(p); }},
                           {"TurboJPEG kept",
                            [&p] { peers::TurboJpegLoadKept(p.bytes.data(), p.bytes.size()); }}},
                          s.rounds);
        classes[SizeClass(p)].push_back(t[0] / t[1]);
        all.push_back(t[0] / t[1]);
        report.Ratio("load vs TurboJPEG, kept output", "JPEG", t[0] / t[1]);
        out << "| " << p.name << " | " << SizeClass(p) << " | " << Fixed(Megapixels(p), 2) << " | "
            << Fixed(t[0] / t[1]) << " |\n";
        // Pictures under 2 megapixels are measured a second time after the large one, which is
        // never paired with itself. The second ratio goes into a class of its own and also into
        // `all`, so the worst-case goal covers it.
        if (large != nullptr && &p != large && Megapixels(p) < 2) {
            const auto [ours, turbo] = SmallAfterLarge(p, *large, s.rounds);
            classes["after large"].push_back(ours / turbo);
            all.push_back(ours / turbo);
            out << "| " << p.name << ", after large | after large | " << Fixed(Megapixels(p), 2)
                << " | " << Fixed(ours / turbo) << " |\n";
        }
    }
    out << "\n";
    // Without a JPEG there is nothing to judge, and max_element below must not be dereferenced on
    // an empty list.
    if (all.empty()) return;
    for (const auto& [name, ratios] : classes) {
        const double ratio = Median(ratios);
        report.Goal({"JPEG loading", "library / TurboJPEG with kept output, " + name, "≤ 1.00",
                     ratio, Fixed(*std::max_element(ratios.begin(), ratios.end())), ratio <= 1.0});
    }
    // The class goals judge medians against 1.00; this one judges the single slowest ratio and
    // allows 10 % more.
    const double worst = *std::max_element(all.begin(), all.end());
    report.Goal({"JPEG loading", "library / TurboJPEG with kept output, worst case", "≤ 1.10",
                 worst, Fixed(worst), worst <= 1.10});
}

void BenchLoadMemory(const std::vector<Picture>& corpus, Report& report) {
    auto& out = report.Details();
    out << "## Heap at a load's peak\n\nBytes of all live heap blocks (library, decoders, C++ "
           "runtime) above those live before the call, counted through the C library's "
           "allocation functions, each load on a thread of its own (no block kept from an "
           "earlier load). *Picture* is width × height × 4 (a decoder's RGBA output), "
           "*buffer* the image buffer, *input* the file's bytes.\n\n"
        << TableHead({"Picture", "Kind", "MP", "peak MiB", "picture MiB", "buffer MiB",
                      "peak / (picture + buffer)", "peak / buffer", "peak / (buffer + input)",
                      "stb_image peak / picture"});
    // Each worst value starts at 0 and keeps the name of its picture, so the goals can say which
    // picture set it.
    double worst = 0, worstJpeg = 0, worstProgressive = 0, worstPng = 0;
    std::string worstName, worstJpegName, worstProgressiveName, worstPngName;
    for (const Picture& p : corpus) {
        if (Megapixels(p) < 4) continue;  // the large pictures only
        // Written by the measured call on its own thread. If it is still 0 afterwards, the load
        // gave no image and the picture is left out of the table and the goals.
        double buffer = 0;
        const double peak = double(HeapPeakOnNewThread([&] {
            ImageHeader* image = LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size()));
            if (image != nullptr) buffer = double(image->pitch) * image->height + 50;
            DestroyImage(image);
        }));
        if (buffer == 0) continue;
        const double stbPeak =
            double(HeapPeakOnNewThread([&] { peers::StbLoad(p.bytes.data(), p.bytes.size()); }));
        const double picture = double(p.width) * p.height * 4, mib = 1024.0 * 1024.0;
        // A ratio of 1 means that a decoder's full output and the image buffer were live together.
        // For 4000 × 3000 pixels the picture is 48 MB; with a buffer of about the same size, that
        // is a peak of about 96 MB.
        const double ratio = peak / (picture + buffer);
        const double withInput = peak / (buffer + double(p.bytes.size()));
        if (p.progressive && ratio > worstProgressive)
            worstProgressive = ratio, worstProgressiveName = p.name;
        if (!p.progressive && ratio > worst) worst = ratio, worstName = p.name;
        // Measured against the buffer alone, which is stricter: at the limit of 1.05, a 48 MB
        // buffer leaves about 2.4 MB for everything else, far too little for a second full
        // picture.
        if (p.kind == Kind::Jpeg && !p.progressive && peak / buffer > worstJpeg)
            worstJpeg = peak / buffer, worstJpegName = p.name;
        // For PNG the file's size is added to the allowance, so the limit leaves room for one more
        // block as large as the compressed input.
        if (p.kind == Kind::Png && withInput > worstPng)
            worstPng = withInput, worstPngName = p.name;
        out << "| " << p.name << " | " << Describe(p) << " | " << Fixed(Megapixels(p), 1) << " | "
            << Fixed(peak / mib, 1) << " | " << Fixed(picture / mib, 1) << " | "
            << Fixed(buffer / mib, 1) << " | " << Fixed(ratio) << " | " << Fixed(peak / buffer)
            << " | " << Fixed(withInput) << " | " << Fixed(stbPeak / picture) << " |\n";
    }
    out << "\n";
    // The decoders' own small blocks (tables, row buffers) come on top: 1 % is allowed for them.
    report.Goal({"Memory", "load peak / (picture + buffer), worst sequential picture",
                 "≤ 1.00 (+1 %)", worst, worstName, worst <= 1.01});
    report.Goal({"Memory", "load peak / (picture + buffer), worst progressive JPEG",
                 "≤ 1.00 (+1 %)", worstProgressive, worstProgressiveName,
                 worstProgressive <= 1.01});
    report.Goal({"Memory", "baseline JPEG load peak / buffer, worst", "≤ 1.05", worstJpeg,
                 worstJpegName, worstJpeg <= 1.05});
    report.Goal({"Memory", "PNG load peak / (buffer + compressed input), worst", "≤ 1.05", worstPng,
                 worstPngName, worstPng <= 1.05});
}

}  // namespace bench
