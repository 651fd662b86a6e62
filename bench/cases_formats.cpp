// The formats read through libraries: LoadRGBAMemory against each library used
// directly, with the heap at the peak; and the size query (GetImageMemoryInfo)
// against a whole load, per format.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cases.h"
#include "harness.h"
#include "heap_counter.h"
#include "imagelib/imagelib.h"
#include "peers.h"

namespace bench {
namespace {

// Times the library's loader against the decoder behind each format, and its size query against a
// full load. The table of peers ties a file extension to a direct decoder call; LibraryPictures
// uses it to pick files from the folders and keeps those whose size the library can read.
// BenchLibraryFormats times both ways of decoding a picture, measures their heap peaks in separate
// runs and sets a goal on the worst ratio. BenchSizeQuery adds pictures from the corpus and fills
// a table without setting a goal.
struct LibraryPeer {
    const char* extension;
    const char* kind;
    const char* library;
    // A negative result means that the decoder refused the picture.
    int64_t (*load)(const uint8_t*, std::size_t);
};
constexpr LibraryPeer kLibraryPeers[] = {
    {".webp", "WebP", "libwebp", peers::WebpLoad}, {".avif", "AVIF", "libavif", peers::AvifLoad},
    {".jxl", "JPEG XL", "libjxl", peers::JxlLoad}, {".heic", "HEIF", "libheif", peers::HeifLoad},
    {".tif", "TIFF", "libtiff", peers::TiffLoad},  {".qoi", "QOI", "qoi.h", peers::QoiLoad},
};

struct LibraryPicture {
    std::string name;
    // Points into the constant table, so it stays valid when the picture is moved or the list
    // grows.
    const LibraryPeer* peer = nullptr;
    std::vector<uint8_t> bytes;
    int32_t width = 0, height = 0;
};

// The files of the folders in one of the formats above that the library reads.
std::vector<LibraryPicture> LibraryPictures(const std::vector<std::string>& folders) {
    std::vector<LibraryPicture> pictures;
    for (const std::string& folder : folders) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
        // A directory iterator gives files in no fixed order; sorting keeps the rows in the same
        // order from run to run. The folders keep the caller's order.
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            for (const LibraryPeer& peer : kLibraryPeers) {
                // The comparison is exact and minds case: `.tif` matches, `.TIF` and `.tiff` do
                // not.
                if (file.extension() != peer.extension) continue;
                LibraryPicture p{file.filename().string(), &peer, {}, 0, 0};
                std::ifstream in(file, std::ios::binary);
                p.bytes.assign(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
                int32_t channels = 0;
                // The query fills in the width and height that later give the picture's size in
                // bytes, and a file is kept only if it returns 1. The channel count is needed for
                // the call and then dropped.
                if (GetImageMemoryInfo(p.bytes.data(), int32_t(p.bytes.size()), &p.width, &p.height,
                                       &channels) == 1)
                    pictures.push_back(std::move(p));
            }
    }
    return pictures;
}

// Freeing the image belongs to the timed work, and it keeps repeated rounds from piling up memory.
void LoadAndDestroy(const std::vector<uint8_t>& bytes) {
    DestroyImage(LoadRGBAMemory(bytes.data(), int32_t(bytes.size())));
}

}  // namespace

void BenchLibraryFormats(const std::vector<std::string>& folders, const Settings& s,
                         Report& report) {
    auto& out = report.Details();
    out << "## Formats read through libraries\n\n`LoadRGBAMemory` against the library its reader "
           "runs on, called directly as its documentation shows: decoded to 8-bit RGBA or BGRA "
           "into memory allocated for it (libheif allocates its own), on one thread as the "
           "library's reader sets it. Heap peaks as above, each load on a thread of its own; "
           "*buffer* is the image buffer, *picture* width × height × 4.\n\n"
        << TableHead({"Picture", "Kind", "MP", "library", "time vs library", "peak / buffer",
                      "library's peak / picture"});
    double worst = 0;
    std::string worstName = "–";
    for (const LibraryPicture& p : LibraryPictures(folders)) {
        // A trial load before the timing: a picture that the peer refuses gets no row and cannot
        // affect the worst ratio.
        if (p.peer->load(p.bytes.data(), p.bytes.size()) < 0) {
            std::fprintf(stderr, "%s: %s refuses it\n", p.name.c_str(), p.peer->library);
            continue;
        }
        std::fprintf(stderr, "loading %s, and with %s\n", p.name.c_str(), p.peer->library);
        const std::vector<double> t = MedianSeconds(
            {{"library", [&] { LoadAndDestroy(p.bytes); }},
             {p.peer->library, [&] { p.peer->load(p.bytes.data(), p.bytes.size()); }}},
            s.rounds);
        // Set inside the measured call and read after it has returned. It stays 0 if the load gave
        // no image, and the table then shows 0 instead of dividing by it.
        double buffer = 0;
        const double peak = double(HeapPeakOnNewThread([&] {
            ImageHeader* image = LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size()));
            if (image != nullptr) buffer = double(image->pitch) * image->height + 50;
            DestroyImage(image);
        }));
        const double peerPeak =
            double(HeapPeakOnNewThread([&] { p.peer->load(p.bytes.data(), p.bytes.size()); }));
        // For 4000 × 3000 pixels `picture` is 48,000,000 bytes, and the table's division by 4e6
        // turns that back into 12.0 megapixels.
        const double ratio = t[0] / t[1], picture = double(p.width) * p.height * 4;
        if (ratio > worst) worst = ratio, worstName = p.name;
        report.Ratio("load vs its library", p.peer->kind, ratio);
        out << "| " << p.name << " | " << p.peer->kind << " | " << Fixed(picture / 4e6, 1) << " | "
            << p.peer->library << " | " << Fixed(ratio) << " | "
            << Fixed(buffer > 0 ? peak / buffer : 0) << " | " << Fixed(peerPeak / picture)
            << " |\n";
    }
    out << "\n";
    report.Goal({"Library formats", "load / its library used directly, worst", "≤ 1.05", worst,
                 worstName, worst <= 1.05});
}

void BenchSizeQuery(const std::vector<Picture>& corpus, const std::vector<std::string>& folders,
                    const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## The size query (`GetImageMemoryInfo`)\n\nThe query's time beside that of a whole "
           "load (`LoadRGBAMemory`, `DestroyImage`) of the same bytes, for the first picture of "
           "each kind; the query's share of the load in parts per million.\n\n"
        << TableHead({"Picture", "Kind", "query ns", "load ms", "query / load, ppm"});
    // Holds pointers to bytes owned elsewhere: by the corpus, or by `libraryPictures` below, which
    // is a named local so that it outlives the timing loop. `names` runs in step with this list,
    // so both must grow together.
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> firsts;  // kind, bytes
    std::vector<std::string> names;
    for (const Picture& p : corpus) {
        // The suffix makes progressive pictures a kind of their own, so a baseline and a
        // progressive JPEG each get a row.
        const std::string kind =
            KindName(p.kind) + std::string(p.progressive ? " progressive" : "");
        if (std::none_of(firsts.begin(), firsts.end(),
                         [&](const auto& f) { return f.first == kind; }))
            firsts.push_back({kind, &p.bytes}), names.push_back(p.name);
    }
    const std::vector<LibraryPicture> libraryPictures = LibraryPictures(folders);
    for (const LibraryPicture& p : libraryPictures)
        firsts.push_back({p.peer->kind, &p.bytes}), names.push_back(p.name);
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        const std::vector<uint8_t>& bytes = *firsts[i].second;
        std::fprintf(stderr, "size query on %s\n", names[i].c_str());
        const std::vector<double> t =
            MedianSeconds({{"query",
                            [&] {
                                int32_t width = 0, height = 0, channels = 0;
                                GetImageMemoryInfo(bytes.data(), int32_t(bytes.size()), &width,
                                                   &height, &channels);
                            }},
                           {"load", [&] { LoadAndDestroy(bytes); }}},
                          s.rounds);
        // 500 ns against a load of 10 ms is a share of 0.00005, shown as 50.0 ppm.
        out << "| " << names[i] << " | " << firsts[i].first << " | " << Fixed(t[0] * 1e9, 0)
            << " | " << Fixed(t[1] * 1e3, 1) << " | " << Fixed(t[0] / t[1] * 1e6, 1) << " |\n";
    }
    out << "\n";
}

}  // namespace bench
