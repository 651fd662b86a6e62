// Saving: SavePNGFile against stock stb_image_write and libspng, SaveTGAFile
// against one fwrite of as many bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "cases.h"
#include "harness.h"
#include "imagelib/imagelib.h"
#include "peers.h"

namespace bench {
namespace {

// Ties the image's life to its SaveCase. A unique_ptr doesn't call its deleter for null, so
// DestroyImage runs just for images that were loaded.
struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};

// One picture as both sides take it: the library's image buffer, and packed RGB
// or RGBA rows for the peers.
struct SaveCase {
    std::string name;
    std::unique_ptr<ImageHeader, ImageDeleter> image;
    std::vector<uint8_t> rows;
    // Bytes per pixel in rows, 3 or 4. BenchPngSaving also reads a 4 as the request to save alpha.
    int channels = 3;
};

// Decodes the same bytes twice, by the library into its own buffer and by stb_image into rows for
// the peers. Doing so beforehand keeps decoding and conversion out of the timed saves. Both
// decoders have to be able to read the picture.
SaveCase MakeCase(const Picture& p, bool withAlpha) {
    SaveCase c;
    c.name = p.name;
    c.channels = withAlpha ? 4 : 3;
    c.image.reset(LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size())));
    int width = 0, height = 0;
    uint8_t* rgba = peers::StbDecodeRGBA(p.bytes.data(), p.bytes.size(), &width, &height);
    const std::size_t pixels = std::size_t(width) * height;
    c.rows.resize(pixels * c.channels);
    // Copies the first channels of each RGBA pixel, so alpha is dropped when there are 3: for
    // pixel 5, bytes 20 to 22 go to 15 to 17.
    for (std::size_t i = 0; i < pixels; ++i)
        for (int k = 0; k < c.channels; ++k) c.rows[i * c.channels + k] = rgba[i * 4 + k];
    peers::StbFree(rgba);
    return c;
}

// The first two photographs of each of JPEG and PNG, and the generated RGBA picture.
std::vector<SaveCase> SaveCases(const std::vector<Picture>& corpus) {
    std::vector<SaveCase> cases;
    int jpegs = 0, pngs = 0;
    for (const Picture& p : corpus) {
        if (p.name.rfind("photo_", 0) == 0) continue;
        // The kind is tested first, so a counter moves only for its own kind, and the third
        // picture of a kind fails the test. MakeCase decodes twice, so it is called just for the
        // pictures chosen.
        if ((p.kind == Kind::Jpeg && jpegs++ < 2) || (p.kind == Kind::Png && pngs++ < 2))
            cases.push_back(MakeCase(p, false));
    }
    // A separate pass, because the loop above skips this name by its start. It puts the one case
    // with alpha at the end, wherever the picture stands in the corpus.
    for (const Picture& p : corpus)
        if (p.name == "photo_rgba.png") cases.push_back(MakeCase(p, true));
    return cases;
}

// Gives 0 instead of throwing when the size can't be read. The result is a double, so the size
// ratios are not cut to whole numbers.
double FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : double(size);
}

// One fopen, fwrite and fclose of `count` bytes.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The mode "wb" empties an existing file and writes it again under the same name, so repeated
    // rounds overwrite in place. If the file can't be opened, nothing is written and nothing
    // reported.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// An atomic save as a program does it by hand: the bytes into a new file, which is
// then renamed over the old one.
void WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The new file sits in the same folder as its target, because a rename can't move a file to
    // another file system.
    const std::string fresh = path + ".new";
    WriteAll(fresh, bytes);
    // POSIX replaces an existing target in one step; the C++ standard alone leaves that case to
    // the implementation.
    std::rename(fresh.c_str(), path.c_str());
}

}  // namespace

// Every contender writes its own file over and over, so after the timing the three files hold the
// last round's saves and their sizes can be compared without saving again. The files stay in the
// scratch folder afterwards. The goals go by the medians, with the worst picture beside them.
void BenchPngSaving(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## PNG saving (`SavePNGFile`)\n\nTime and file size of the library over those of "
           "stock stb_image_write (its own deflate, default level) and of libspng (default "
           "settings), on the same pixels.\n\n"
        << TableHead({"Picture", "channels", "time vs stb_image_write", "size vs stb_image_write",
                      "time vs libspng", "size vs libspng"});
    const std::string lib = s.scratch + "/library.png", stock = s.scratch + "/stock_stb.png",
                      spng = s.scratch + "/spng.png";
    std::vector<double> times, sizes, spngSizes;
    for (SaveCase& c : SaveCases(corpus)) {
        std::fprintf(stderr, "saving PNG %s\n", c.name.c_str());
        const int w = c.image->width, h = c.image->height;
        const bool alpha = c.channels == 4;
        const std::vector<double> t = MedianSeconds(
            {{"library", [&] { SavePNGFile(c.image.get(), lib.c_str(), alpha); }},
             {"stb_image_write",
              [&] { peers::StockStbWritePng(stock.c_str(), w, h, c.channels, c.rows.data()); }},
             {"libspng",
              [&] { peers::SpngWritePng(spng.c_str(), w, h, c.channels, c.rows.data()); }}},
            s.rounds);
        times.push_back(t[0] / t[1]);
        // The sizes are read after the timing, when the files exist. A library file of 300,000
        // bytes against 400,000 gives 0.75, within the limit of 0.85.
        sizes.push_back(FileSize(lib) / FileSize(stock));
        spngSizes.push_back(FileSize(lib) / FileSize(spng));
        report.Ratio("save vs stb_image_write", "PNG saving", times.back());
        report.Ratio("save vs libspng", "PNG saving", t[0] / t[2]);
        out << "| " << c.name << " | " << c.channels << " | " << Fixed(times.back()) << " | "
            << Fixed(sizes.back()) << " | " << Fixed(t[0] / t[2]) << " | "
            << Fixed(spngSizes.back(), 3) << " |\n";
    }
    out << "\n";
    const auto worst = [](const std::vector<double>& v) {
        return Fixed(*std::max_element(v.begin(), v.end()), 3);
    };
    const double time = Median(times), size = Median(sizes), spngSize = Median(spngSizes);
    report.Goal(
        {"PNG saving", "time / stock stb_image_write", "≤ 0.20", time, worst(times), time <= 0.2});
    report.Goal({"PNG saving", "file size / stock stb_image_write", "≤ 0.85", size, worst(sizes),
                 size <= 0.85});
    // The sizes lie close together here, so three decimals are shown: with two, a ratio of 1.004
    // would read as 1.00 and seem to meet the goal.
    report.Goal({"PNG saving", "file size / libspng's default (3 decimals in the table)", "≤ 1.00",
                 spngSize, worst(spngSizes), spngSize <= 1.0});
}

// On one folder, per picture: the library's time over one fwrite of as many bytes
// (the first of each pair) and over an atomic save of them (the second).
std::vector<std::pair<double, double>> TgaRatios(std::vector<SaveCase>& cases,
                                                 const std::string& folder, const Settings& s,
                                                 std::ostringstream& out, const char* where,
                                                 Report& report) {
    const std::string lib = folder + "/library.tga", plain = folder + "/plain.bin",
                      atomic = folder + "/atomic.bin";
    std::vector<std::pair<double, double>> ratios;
    for (SaveCase& c : cases) {
        // Each picture is written without and with alpha, as 24 and 32 bits per pixel, so a case
        // adds two ratios.
        for (const bool alpha : {false, true}) {
            std::fprintf(stderr, "writing TGA %s (%s)\n", c.name.c_str(), where);
            // An untimed save that fixes how many bytes the peers have to write. It also makes the
            // library's file exist, so the timed saves replace an existing one.
            SaveTGAFile(c.image.get(), lib.c_str(), alpha);
            // Filler of the same length as the library's file; the peers are compared on the
            // amount written, not on the content.
            const std::vector<uint8_t> bytes(std::size_t(FileSize(lib)), 0x5A);
            const std::vector<double> t =
                MedianSeconds({{"library", [&] { SaveTGAFile(c.image.get(), lib.c_str(), alpha); }},
                               {"fwrite", [&] { WriteAll(plain, bytes); }},
                               {"atomic", [&] { WriteAtomically(atomic, bytes); }}},
                              s.rounds);
            // The plain write goes first and the atomic save second; the goals in BenchTgaWriting
            // pick one of them by this order.
            ratios.push_back({t[0] / t[1], t[0] / t[2]});
            report.Ratio(std::string("TGA save vs atomic peer"), std::string("TGA, ") + where,
                         t[0] / t[2]);
            out << "| " << c.name << " | " << (alpha ? 32 : 24) << " | " << where << " | "
                << Fixed(t[0] / t[1]) << " | " << Fixed(t[0] / t[2]) << " |\n";
        }
    }
    // The files are removed once all cases are done and not between them, so later cases still
    // find a file to overwrite.
    std::remove(lib.c_str());
    std::remove(plain.c_str());
    std::remove(atomic.c_str());
    return ratios;
}

// Runs the same cases on the disk and, if possible, on tmpfs. The cases are decoded once and
// handed on by reference, as their images can't be copied. TgaRatios writes the table rows itself,
// which is why the line that ends the table follows both runs.
void BenchTgaWriting(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## TGA writing (`SaveTGAFile`)\n\nThe library's time over that of one fopen, "
           "fwrite and fclose of as many bytes as its file has, each overwriting its own "
           "earlier file: in the build folder (a disk file system) and, where there is one, "
           "in /dev/shm (tmpfs). The library writes a new file and renames it over the old "
           "one (a save is atomic); on ext4 a rename over an existing file starts the new "
           "file's write-back at once, which the plain overwrite does not wait for.\n\n"
        << "The *atomic peer* writes the same bytes with one fwrite into a new file and "
           "renames it over the old one.\n\n"
        << TableHead({"Picture", "bits", "folder", "time vs one fwrite", "time vs atomic peer"});
    std::vector<SaveCase> cases = SaveCases(corpus);
    const auto disk = TgaRatios(cases, s.scratch, s, out, "disk", report);
    const std::string shm = "/dev/shm/imagelib_bench";
    std::error_code error;
    // With an error_code a failure is recorded instead of thrown, and a folder that already exists
    // is no failure. On a system without /dev/shm the second run is skipped, memory stays empty,
    // and its goal line is left out below.
    std::filesystem::create_directories(shm, error);
    const auto memory = error ? decltype(disk){} : TgaRatios(cases, shm, s, out, "tmpfs", report);
    // Deletes the folder with all it holds, so it has to follow the run. The outcome is not looked
    // at, and a folder that was never made is no error.
    std::filesystem::remove_all(shm, error);
    out << "\n";
    // Takes one half of each pair, the atomic save if atomic is true and the plain write
    // otherwise, and judges the median of those. The list must not be empty, because its largest
    // value is shown as well.
    const auto goal = [&](const decltype(disk)& ratios, bool atomic, const std::string& measure,
                          double target) {
        std::vector<double> v;
        for (const auto& r : ratios) v.push_back(atomic ? r.second : r.first);
        const double ratio = Median(v);
        report.Goal({"TGA writing", measure, "≤ " + Fixed(target), ratio,
                     Fixed(*std::max_element(v.begin(), v.end())), ratio <= target});
    };
    goal(disk, true, "time / atomic peer, disk file system", 1.10);
    // The limit is wider than for the atomic peer, because the plain write does no rename: a
    // median of 1.50 passes here and would miss the goal above.
    goal(disk, false, "time / one fwrite, disk file system", 2.00);
    if (!memory.empty()) goal(memory, false, "time / one fwrite, tmpfs", 2.00);
}

}  // namespace bench
