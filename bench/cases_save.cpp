// Saving: SavePNGFile and SaveImageFile's PNG efforts against stock
// stb_image_write and libspng, on all cores and on one; SaveTGAFile against one
// fwrite of as many bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include <libdeflate.h>

#include <functional>

#include "cases.h"
#include "harness.h"
#include "imagelib/encode/png_filter.h"
#include "imagelib/imagelib.h"
#include "peers.h"

namespace bench {
namespace {

// Lets a unique_ptr hand the image back to the library that made it.
struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};

// One picture as both sides take it: the library's image buffer, and packed RGB
// or RGBA rows for the peers.
struct SaveCase {
    std::string name;
    std::unique_ptr<ImageHeader, ImageDeleter> image;
    // Tightly packed, `channels` bytes per pixel and no padding between rows; `DeflateAnchor`
    // steps through them on that assumption.
    std::vector<uint8_t> rows;
    int channels = 3;
};

// Decodes the picture twice, by the library for its own savers and by stb_image for the peers.
// `withAlpha` decides whether the peers get three or four channels.
SaveCase MakeCase(const Picture& p, bool withAlpha) {
    SaveCase c;
    c.name = p.name;
    c.channels = withAlpha ? 4 : 3;
    c.image.reset(LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size())));
    int width = 0, height = 0;
    // Four channels per pixel whatever the file holds; the buffer belongs to stb and is released
    // below.
    uint8_t* rgba = peers::StbDecodeRGBA(p.bytes.data(), p.bytes.size(), &width, &height);
    const std::size_t pixels = std::size_t(width) * height;
    c.rows.resize(pixels * c.channels);
    // Keeps the first 3 or 4 of every 4 bytes. For RGB, channel 1 of pixel 2 goes from `rgba[9]`
    // to `rows[7]`.
    for (std::size_t i = 0; i < pixels; ++i)
        for (int k = 0; k < c.channels; ++k) c.rows[i * c.channels + k] = rgba[i * 4 + k];
    peers::StbFree(rgba);
    return c;
}

// The first two photographs of each of JPEG and PNG, the generated RGBA picture
// and the generated screenshot.
std::vector<SaveCase> SaveCases(const std::vector<Picture>& corpus) {
    std::vector<SaveCase> cases;
    int jpegs = 0, pngs = 0;
    for (const Picture& p : corpus) {
        // `rfind` with position 0 can match only at the start, so this is a prefix test. It leaves
        // the `photo_` pictures to the second loop, which picks two of them by name.
        if (p.name.rfind("photo_", 0) == 0) continue;
        // A counter moves only when its kind matches, because `&&` stops at the first false. The
        // third JPEG finds 2 in `jpegs` and is passed over without touching `pngs`.
        if ((p.kind == Kind::Jpeg && jpegs++ < 2) || (p.kind == Kind::Png && pngs++ < 2))
            cases.push_back(MakeCase(p, false));
    }
    // Only `photo_rgba.png` is saved with alpha; the screenshot goes as RGB like the photographs.
    for (const Picture& p : corpus)
        if (p.name == "photo_rgba.png" || p.name == "photo_screenshot.png")
            cases.push_back(MakeCase(p, p.name == "photo_rgba.png"));
    return cases;
}

// The error_code overload does not throw for a file that is missing; the size is then 0. It is a
// double because most callers divide it.
double FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : double(size);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes(std::size_t(FileSize(path)));
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        // Shrinks the vector to what was really read, so a short read leaves no zeros at the end
        // to be compared as content.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    return bytes;
}

// One fopen, fwrite and fclose of `count` bytes.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // "wb" truncates a file that is already there, so repeated runs overwrite the same file in
    // place instead of replacing it.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// An atomic save as a program does it by hand: the bytes into a new file, which is
// then renamed over the old one.
void WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Next to the target, so the rename stays within one file system and needs no copying.
    const std::string fresh = path + ".new";
    WriteAll(fresh, bytes);
    // On POSIX systems this replaces an existing target in one step.
    std::rename(fresh.c_str(), path.c_str());
}

}  // namespace

namespace {

// libdeflate's zlib stream of the library's filtered rows at `level`, for the
// deflate anchors: the rows filtered once, outside the time.
struct DeflateAnchor {
    std::vector<uint8_t> filtered, out;
    libdeflate_compressor* compressor;
    // Reads the case only while constructing and keeps its own filtered copy. Later `Run` calls
    // measure the deflate alone.
    DeflateAnchor(const SaveCase& c, int level) : compressor(libdeflate_alloc_compressor(level)) {
        const std::size_t rowBytes = std::size_t(c.image->width) * c.channels;
        // One byte more per row for the PNG filter type: 100 × 50 RGB takes 301 × 50 = 15050
        // bytes.
        filtered.resize((rowBytes + 1) * std::size_t(c.image->height));
        const auto simd = imagelib::encode::BestFilterSimd();
        // Filtering works from the unfiltered row above, which is why source and output are
        // separate buffers. The first row has none above it and passes null.
        for (int32_t y = 0; y < c.image->height; ++y)
            imagelib::encode::FilterPngRow(simd, c.rows.data() + y * rowBytes,
                                           y > 0 ? c.rows.data() + (y - 1) * rowBytes : nullptr,
                                           c.channels, rowBytes,
                                           filtered.data() + y * (rowBytes + 1));
        // The bound is the largest stream this compressor can make from that much input, so `Run`
        // has room for rows that hardly compress, and does not allocate.
        out.resize(libdeflate_zlib_compress_bound(compressor, filtered.size()));
    }
    // The compressor is a plain owned pointer: a copy of this object would free it a second time,
    // so anchors must stay where they are made.
    ~DeflateAnchor() { libdeflate_free_compressor(compressor); }
    // Returns the size of the stream; the benchmark uses only the time.
    std::size_t Run() {
        return libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data(),
                                        out.size());
    }
};

// Text for the report's column of worst values, with three decimals because some size ratios lie
// close to their limit. The vector must not be empty.
std::string Worst(const std::vector<double>& v) {
    return Fixed(*std::max_element(v.begin(), v.end()), 3);
}
// The same maximum as a number, for the goals that every picture has to meet.
double Highest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

}  // namespace

// Each picture is saved by all the writers in one timed set, then the files they left behind are
// measured and compared. Ratios gather in one vector per goal and are judged after the loop.
void BenchPngSaving(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    auto& out = report.Details();
    out << "## PNG saving (`SavePNGFile`, `SaveImageFile`'s efforts)\n\nTime and file size of "
           "the library over those of stock stb_image_write (its own deflate, default level) and "
           "of libspng (default settings), on the same pixels; on all cores and on one "
           "(`SetImageThreads(1)`; the peers use one). *fastest* is `SaveImageFile` at quality 5, "
           "*smallest* at 95, both on one core (the smallest is timed once). The anchors are "
           "libdeflate's levels 1 and 6 alone on the library's filtered rows, over libspng's "
           "whole save. *same bytes*: the file on one core is the file on all cores.\n\n"
        << TableHead({"Picture", "channels", "time vs stb, all cores", "time vs stb, one core",
                      "time vs libspng, all cores", "time vs libspng, one core", "size vs libspng",
                      "fastest: time, size vs libspng", "smallest: time, size vs libspng",
                      "libdeflate 1, 6: time vs libspng", "same bytes"});
    // A file for each writer, since the sizes and bytes are read only after all of them have run.
    const std::string lib = s.scratch + "/library.png", one = s.scratch + "/one_core.png",
                      fast = s.scratch + "/fastest.png", small = s.scratch + "/smallest.png",
                      stock = s.scratch + "/stock_stb.png", spng = s.scratch + "/spng.png";
    std::vector<double> times, sizes, spngSizes, oneSpng, oneStb, fastTimes, fastSizes, smallSizes;
    bool sameBytes = true;
    for (SaveCase& c : SaveCases(corpus)) {
        std::fprintf(stderr, "saving PNG %s\n", c.name.c_str());
        const int w = c.image->width, h = c.image->height;
        const bool alpha = c.channels == 4;
        // Built before the timing, so filtering the rows is not charged to the anchors.
        DeflateAnchor level1(c, 1), level6(c, 6);
        // Goes back to all cores after every save, so the other entries of the same timed set are
        // not left on one. Both switches fall inside the measured time.
        const auto oneCore = [](const std::function<void()>& save) {
            SetImageThreads(1);
            save();
            SetImageThreads(0);
        };
        // The results are used by position below: 0 is the library on all cores, 1
        // stb_image_write, 2 libspng, 3 the library on one core, 4 the fastest effort, 5 and 6
        // libdeflate's two levels.
        const std::vector<double> t = MedianSeconds(
            {{"library", [&] { SavePNGFile(c.image.get(), lib.c_str(), alpha); }},
             {"stb_image_write",
              [&] { peers::StockStbWritePng(stock.c_str(), w, h, c.channels, c.rows.data()); }},
             {"libspng",
              [&] { peers::SpngWritePng(spng.c_str(), w, h, c.channels, c.rows.data()); }},
             {"library, one core",
              [&] { oneCore([&] { SavePNGFile(c.image.get(), one.c_str(), alpha); }); }},
             {"fastest, one core",
              [&] { oneCore([&] { SaveImageFile(c.image.get(), fast.c_str(), 5, alpha); }); }},
             {"libdeflate 1", [&] { level1.Run(); }},
             {"libdeflate 6", [&] { level6.Run(); }}},
            s.rounds);
        // Timed apart from the others because it gets a single round whatever the settings say.
        const std::vector<double> smallest = MedianSeconds(
            {{"smallest, one core",
              [&] { oneCore([&] { SaveImageFile(c.image.get(), small.c_str(), 95, alpha); }); }}},
            1);
        // Read after the timing, when the file of the last round is on disk; the three size ratios
        // against libspng share it.
        const double spngSize = FileSize(spng);
        times.push_back(t[0] / t[1]);
        sizes.push_back(FileSize(lib) / FileSize(stock));
        spngSizes.push_back(FileSize(lib) / spngSize);
        oneSpng.push_back(t[3] / t[2]);
        oneStb.push_back(t[3] / t[1]);
        fastTimes.push_back(t[4] / t[2]);
        fastSizes.push_back(FileSize(fast) / spngSize);
        smallSizes.push_back(FileSize(small) / spngSize);
        // Compares whole files, not just sizes. One difference keeps the flag false for the rest
        // of the run, and later pictures are then not read for it.
        sameBytes = sameBytes && FileBytes(lib) == FileBytes(one);
        report.Ratio("save vs stb_image_write", "PNG saving, all cores", times.back());
        report.Ratio("save vs stb_image_write", "PNG saving, one core", oneStb.back());
        report.Ratio("save vs libspng", "PNG saving, all cores", t[0] / t[2]);
        report.Ratio("save vs libspng", "PNG saving, one core", oneSpng.back());
        report.Ratio("save vs libspng", "PNG fastest, one core", fastTimes.back());
        // The last column compares the two files again, because `sameBytes` speaks for all
        // pictures so far and not for this one.
        out << "| " << c.name << " | " << c.channels << " | " << Fixed(times.back()) << " | "
            << Fixed(oneStb.back()) << " | " << Fixed(t[0] / t[2]) << " | " << Fixed(oneSpng.back())
            << " | " << Fixed(spngSizes.back(), 3) << " | " << Fixed(fastTimes.back(), 3) << ", "
            << Fixed(fastSizes.back(), 3) << " | " << Fixed(smallest[0] / t[2]) << ", "
            << Fixed(smallSizes.back(), 3) << " | " << Fixed(t[5] / t[2], 3) << ", "
            << Fixed(t[6] / t[2], 3) << " | " << (FileBytes(lib) == FileBytes(one) ? "yes" : "no")
            << " |\n";
    }
    out << "\n";
    // These medians are the values reported; the first two goals below are also judged by them.
    const double time = Median(times), size = Median(sizes), spngSize = Median(spngSizes);
    report.Goal(
        {"PNG saving", "time / stock stb_image_write", "≤ 0.20", time, Worst(times), time <= 0.2});
    report.Goal({"PNG saving", "file size / stock stb_image_write", "≤ 0.85", size, Worst(sizes),
                 size <= 0.85});
    // Shows the median but passes on the highest ratio: with 0.95, 0.97 and 1.01 the report says
    // 0.97 and the goal is missed. The remaining goals on ratios work the same way.
    report.Goal({"PNG saving", "file size / libspng's default (3 decimals in the table)", "≤ 1.00",
                 spngSize, Worst(spngSizes), Highest(spngSizes) <= 1.0});
    report.Goal({"PNG saving, one core", "time / libspng's default", "≤ 0.50", Median(oneSpng),
                 Worst(oneSpng), Highest(oneSpng) <= 0.5});
    report.Goal({"PNG saving, one core", "time / stock stb_image_write, every picture", "≤ 1.00",
                 Median(oneStb), Worst(oneStb), Highest(oneStb) <= 1.0});
    report.Goal({"PNG fastest effort, one core", "time / libspng's default, every picture",
                 "≤ 0.06", Median(fastTimes), Worst(fastTimes), Highest(fastTimes) <= 0.06});
    report.Goal({"PNG fastest effort", "file size / libspng's default, every picture", "≤ 1.50",
                 Median(fastSizes), Worst(fastSizes), Highest(fastSizes) <= 1.5});
    report.Goal({"PNG smallest effort", "file size / libspng's default, every picture", "≤ 0.95",
                 Median(smallSizes), Worst(smallSizes), Highest(smallSizes) <= 0.95});
    // A yes-or-no result put into the numeric column as 1 or 0.
    report.Goal({"PNG saving", "same file on one core as on all (1: every picture)", "= 1",
                 sameBytes ? 1.0 : 0.0, sameBytes ? "yes" : "no", sameBytes});
}

// On one folder, per picture: the library's time over one fwrite of as many bytes
// (the first of each pair) and over an atomic save of them (the second).
std::vector<std::pair<double, double>> TgaRatios(std::vector<SaveCase>& cases,
                                                 const std::string& folder, const Settings& s,
                                                 std::ostringstream& out, const char* where,
                                                 Report& report) {
    // One file per writer, so each run after the first meets its own earlier file, as the
    // section's text promises.
    const std::string lib = folder + "/library.tga", plain = folder + "/plain.bin",
                      atomic = folder + "/atomic.bin";
    std::vector<std::pair<double, double>> ratios;
    for (SaveCase& c : cases) {
        // False writes 24 bits per pixel and true 32, so every case gives two rows and two pairs
        // of ratios.
        for (const bool alpha : {false, true}) {
            std::fprintf(stderr, "writing TGA %s (%s)\n", c.name.c_str(), where);
            // An untimed save that tells how many bytes the peers must write; it also leaves a
            // file for the timed saves to replace.
            SaveTGAFile(c.image.get(), lib.c_str(), alpha);
            // The peers write filler of the same length: only the amount matters here, as their
            // files are never compared.
            const std::vector<uint8_t> bytes(std::size_t(FileSize(lib)), 0x5A);
            const std::vector<double> t =
                MedianSeconds({{"library", [&] { SaveTGAFile(c.image.get(), lib.c_str(), alpha); }},
                               {"fwrite", [&] { WriteAll(plain, bytes); }},
                               {"atomic", [&] { WriteAtomically(atomic, bytes); }}},
                              s.rounds);
            // Library 12 ms, plain write 8 ms and atomic write 11 ms give the pair 1.50 and 1.09.
            // `BenchTgaWriting` picks one of the two by position.
            ratios.push_back({t[0] / t[1], t[0] / t[2]});
            report.Ratio(std::string("TGA save vs atomic peer"), std::string("TGA, ") + where,
                         t[0] / t[2]);
            out << "| " << c.name << " | " << (alpha ? 32 : 24) << " | " << where << " | "
                << Fixed(t[0] / t[1]) << " | " << Fixed(t[0] / t[2]) << " |\n";
        }
    }
    std::remove(lib.c_str());
    std::remove(plain.c_str());
    // The atomic peer's ".new" file needs no removal of its own once the rename has moved it here.
    std::remove(atomic.c_str());
    return ratios;
}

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
    // Decoded once and used for both folders, so disk and tmpfs are measured on the same pictures.
    std::vector<SaveCase> cases = SaveCases(corpus);
    const auto disk = TgaRatios(cases, s.scratch, s, out, "disk", report);
    const std::string shm = "/dev/shm/imagelib_bench";
    std::error_code error;
    // Reports through `error` instead of throwing, since a system without /dev/shm is an expected
    // case.
    std::filesystem::create_directories(shm, error);
    // An empty result stands for no tmpfs; `decltype(disk){}` gives both branches of the
    // conditional the same type.
    const auto memory = error ? decltype(disk){} : TgaRatios(cases, shm, s, out, "tmpfs", report);
    // Removes the folder itself as well, so the benchmark keeps no memory occupied in tmpfs.
    std::filesystem::remove_all(shm, error);
    out << "\n";
    // Judges one half of the pairs by its median and shows the worst beside it. The ratios must
    // not be empty, because the maximum is dereferenced.
    const auto goal = [&](const decltype(disk)& ratios, bool atomic, const std::string& measure,
                          double target) {
        std::vector<double> v;
        for (const auto& r : ratios) v.push_back(atomic ? r.second : r.first);
        const double ratio = Median(v);
        report.Goal({"TGA writing", measure, "≤ " + Fixed(target), ratio,
                     Fixed(*std::max_element(v.begin(), v.end())), ratio <= target});
    };
    goal(disk, true, "time / atomic peer, disk file system", 1.10);
    goal(disk, false, "time / one fwrite, disk file system", 2.00);
    // Left out where the folder could not be made, as there is then nothing to take a median of.
    if (!memory.empty()) goal(memory, false, "time / one fwrite, tmpfs", 2.00);
}

}  // namespace bench
