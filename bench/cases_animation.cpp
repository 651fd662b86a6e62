// Animations: GIF writing against Pillow's GIF writer on the same frames (time,
// size, PSNR), the frame reader's peak memory on a short and a long animation,
// and GIF decoding against stb_image's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "harness.h"
#include "heap_counter.h"
#include "imagelib/imagelib.h"
#include "peers.h"

namespace bench {
namespace {

// Cuts one photo of the corpus into a moving window of frames and uses them to measure GIF
// writing, frame reading and GIF decoding. BenchAnimations drives the steps: MostColourfulPhoto
// supplies the source, Pan the frames, and ViewOf the struct that the library's animation saver
// takes. The GIFs written to the scratch folder are read back for size, PSNR and decoding time, so
// the writing has to come first.
constexpr int kDelayMs = 80;

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using ImagePtr = std::unique_ptr<ImageHeader, ImageDeleter>;

// Asks the library for the pixel address and passes null for the outputs it does not need. The
// pointer is writable even though the header is const, which is how Pan fills a new frame.
uint8_t* PixelsOf(const ImageHeader* image) {
    void* pixels = nullptr;
    GetImageInfo(image, nullptr, nullptr, nullptr, nullptr, &pixels, nullptr);
    return static_cast<uint8_t*>(pixels);
}

// A camera pan over the photo: `count` windows of width × height, each moved on.
std::vector<ImagePtr> Pan(const ImageHeader& photo, int width, int height, int count, int step) {
    std::vector<ImagePtr> frames;
    for (int i = 0; i < count; ++i) {
        ImagePtr frame(CreateImage(width, height, 0xFF000000u, 32, 0));
        // The window moves right by `step` and down by half of it until it meets the photo's far
        // edges. With step 10, frame 11 starts at left 110 and top 55; in a photo 500 wide, left
        // stays at 20 from frame 2 on. The photo must be at least as large as the window, or the
        // offsets turn negative.
        const int left = std::min(i * step, photo.width - width);
        const int top = std::min(i * step / 2, photo.height - height);
        for (int y = 0; y < height; ++y)
            std::memcpy(PixelsOf(frame.get()) + std::size_t(y) * frame->pitch,
                        PixelsOf(&photo) + std::size_t(top + y) * photo.pitch + left * 4,
                        std::size_t(width) * 4);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The result copies no images: it points into `pointers` and `delays`, and the images stay owned
// by `frames`. All three must stay alive and unchanged while the animation is in use.
ImageAnimation ViewOf(std::vector<ImagePtr>& frames, std::vector<ImageHeader*>& pointers,
                      std::vector<int32_t>& delays) {
    pointers.clear();
    for (ImagePtr& frame : frames) pointers.push_back(frame.get());
    delays.assign(frames.size(), kDelayMs);
    return ImageAnimation{int32_t(frames.size()), pointers.data(), delays.data(), 0};
}

double MeanPsnr(const std::string& file, const std::vector<ImagePtr>& originals) {
    ImageAnimation* back = LoadRGBAAnimationFile(file.c_str());
    // A file that does not load, or comes back with another number of frames, scores 0, since its
    // frames could no longer be paired by index.
    if (back == nullptr || back->frameCount != int32_t(originals.size())) {
        DestroyAnimation(back);
        return 0;
    }
    double sum = 0;
    for (int i = 0; i < back->frameCount; ++i) {
        const ImageHeader& a = *back->frames[i];
        const ImageHeader& b = *originals[std::size_t(i)];
        double error = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width * 4; ++x) {
                // Leaves out the alpha byte, so the mean below is taken over three channels.
                if (x % 4 == 3) continue;
                const double d =
                    double(PixelsOf(&a)[y * a.pitch + x]) - PixelsOf(&b)[y * b.pitch + x];
                error += d * d;
            }
        error /= double(a.width) * a.height * 3;
        // An exact match would divide by zero, so it counts as 99 dB. A mean squared error of 1
        // gives 10 × log10(65025), about 48.1 dB. The average is over the frames' decibels, not
        // their errors.
        sum += error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
    }
    DestroyAnimation(back);
    return sum / originals.size();
}

// The most photo-like picture: the JPEG whose top-left 480 × 320 holds the most
// colours (wallpapers are often flat drawings).
ImagePtr MostColourfulPhoto(const std::vector<Picture>& corpus, std::string& name) {
    ImagePtr best;
    std::size_t bestColours = 0;
    for (const Picture& p : corpus) {
        if (p.kind != Kind::Jpeg || p.width < 480 || p.height < 320) continue;
        ImagePtr picture(LoadRGBAMemory(p.bytes.data(), int32_t(p.bytes.size())));
        if (!picture) continue;
        std::vector<uint32_t> colours;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 480; ++x) {
                uint32_t colour = 0;
                std::memcpy(&colour, PixelsOf(picture.get()) + y * picture->pitch + x * 4, 4);
                colours.push_back(colour);
            }
        // Sorting puts equal colours side by side, so unique keeps one of each at the front and
        // the distance to its end is the number of distinct colours, at most 153,600.
        std::sort(colours.begin(), colours.end());
        const std::size_t count =
            std::size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
        // The strict comparison keeps the earlier picture on a tie. Moving the new one into `best`
        // frees the one held before, and `name` stays as the caller passed it if no picture
        // qualifies.
        if (count > bestColours) bestColours = count, best = std::move(picture), name = p.name;
    }
    return best;
}

}  // namespace

void BenchAnimations(const std::vector<Picture>& corpus, const Settings& s, Report& report) {
    std::string photo;
    ImagePtr picture = MostColourfulPhoto(corpus, photo);
    if (!picture) return;
    std::fprintf(stderr, "Animations on %s\n", photo.c_str());
    std::vector<ImagePtr> frames = Pan(*picture, 480, 320, 12, 10);
    std::vector<ImageHeader*> pointers;
    std::vector<int32_t> delays;
    const ImageAnimation animation = ViewOf(frames, pointers, delays);

    // GIF writing: the library in process, Pillow in its interpreter.
    const std::string ours = s.scratch + "/pan.gif", theirs = s.scratch + "/pan_pillow.gif";
    // The macro is a string literal joined to its neighbours. The script is passed the output
    // path, the delay, the number of rounds and then the frames in playing order, as lossless PNGs
    // so that both writers start from the same pixels.
    std::string command = "/usr/bin/python3 " IMAGELIB_BENCH_PILLOW_GIF " '" + theirs + "' " +
                          std::to_string(kDelayMs) + " " + std::to_string(s.rounds);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string png = s.scratch + "/pan" + std::to_string(i) + ".png";
        SavePNGFile(frames[i].get(), png.c_str(), false);
        command += " '" + png + "'";
    }
    // Quality 100: nearest colours, not dithered, as Pillow's writer does.
    const double ourTime = MedianSeconds(
        {{"library", [&] { SaveAnimationFile(&animation, ours.c_str(), 100); }}}, s.rounds)[0];
    double pillowTime = 0;
    // Reads one number, in seconds, from the script's output. If there is none, the time stays 0
    // and the time goal fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &pillowTime) != 1) pillowTime = 0;
        pclose(pipe);
    }
    const double ourSize = double(std::filesystem::file_size(ours));
    // file_size throws for a missing path, so the file is looked for first; a size of 0 then fails
    // the size goal.
    const double pillowSize =
        std::filesystem::exists(theirs) ? double(std::filesystem::file_size(theirs)) : 0;
    const double ourPsnr = MeanPsnr(ours, frames), pillowPsnr = MeanPsnr(theirs, frames);

    // The frame reader's peak on a short and a long animation of the same frames.
    auto peakOf = [&](int count) {
        // The frames and the file's bytes are made before the measured call, so they are already
        // live and do not count towards the reader's peak.
        std::vector<ImagePtr> loop = Pan(*picture, 160, 120, count, 1);
        std::vector<ImageHeader*> p;
        std::vector<int32_t> d;
        const ImageAnimation looped = ViewOf(loop, p, d);
        const std::string file = s.scratch + "/frames" + std::to_string(count) + ".gif";
        SaveAnimationFile(&looped, file.c_str(), 100);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        int read = 0;
        const std::size_t peak = HeapPeakOnNewThread([&] {
            ImageAnimationReader* reader = OpenAnimationMemory(bytes.data(), int32_t(bytes.size()));
            ImageHeader* frame = nullptr;
            int32_t delay = 0;
            while (ReadAnimationFrame(reader, &frame, &delay) == 1) ++read;
            CloseAnimation(reader);
        });
        // The number of frames read goes back with the peak, so that the goal can turn down a
        // reader that stopped early and needed little memory for that reason.
        return std::pair{peak, read};
    };
    const auto [shortPeak, shortFrames] = peakOf(50);
    const auto [longPeak, longFrames] = peakOf(2000);

    // GIF decoding: the still photo as a GIF, and the pan's first frame.
    const std::string still = s.scratch + "/photo.gif";
    SaveImageFile(picture.get(), still.c_str(), 0, false);
    std::vector<double> decodeRatios;
    auto& out = report.Details();
    out << "## Animations\n\nGIF writing: " << frames.size() << " frames of 480 × 320 panning over "
        << photo << ", the library's `SaveAnimationFile` (quality 100: not dithered) against "
        << "Pillow's GIF writer (its default adaptive palette, not dithered; timed inside its "
           "interpreter).\n\n"
        << TableHead({"Writer", "ms", "bytes", "mean PSNR dB"}) << "| library | "
        << Fixed(ourTime * 1000, 1) << " | " << Fixed(ourSize, 0) << " | " << Fixed(ourPsnr, 2)
        << " |\n| Pillow | " << Fixed(pillowTime * 1000, 1) << " | " << Fixed(pillowSize, 0)
        << " | " << Fixed(pillowPsnr, 2) << " |\n\nThe frame reader's peak heap reading every "
        << "frame of a 160 × 120 animation: " << shortFrames << " frames "
        << Fixed(shortPeak / 1024.0, 0) << " KiB, " << longFrames << " frames "
        << Fixed(longPeak / 1024.0, 0) << " KiB.\n\nGIF decoding against stb_image:\n\n"
        << TableHead({"File", "vs stb_image"});
    for (const std::string& file : {still, ours, theirs}) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.empty()) continue;
        const std::vector<double> t = MedianSeconds(
            {{"library",
              [&] { DestroyImage(LoadRGBAMemory(bytes.data(), int32_t(bytes.size()))); }},
             {"stb_image", [&] { peers::StbLoad(bytes.data(), bytes.size()); }}},
            s.rounds);
        decodeRatios.push_back(t[0] / t[1]);
        report.Ratio("load vs stb_image", "GIF", t[0] / t[1]);
        out << "| " << std::filesystem::path(file).filename().string() << " | "
            << Fixed(t[0] / t[1]) << " |\n";
    }
    out << "\n";
    // A ratio of 0 marks a missing Pillow result, and the goals ask for more than 0 so that it
    // cannot pass. 30 ms against 40 ms gives 0.75 and passes.
    const double time = pillowTime > 0 ? ourTime / pillowTime : 0;
    const double size = pillowSize > 0 ? ourSize / pillowSize : 0;
    report.Goal({"GIF writing", "time / Pillow", "≤ 1.00", time, "–", time > 0 && time <= 1.0});
    report.Goal({"GIF writing", "size / Pillow", "≤ 1.00", size, "–", size > 0 && size <= 1.0});
    report.Goal({"GIF writing", "PSNR − Pillow's (dB)", "≥ 0", ourPsnr - pillowPsnr, "–",
                 ourPsnr >= pillowPsnr});
    // Raising the short peak to at least 1 keeps the division defined. A reader that holds a fixed
    // number of frames stays near 1: 104 KiB against 100 KiB gives 1.04 and passes, while keeping
    // every frame would push it towards 40.
    const double growth = double(longPeak) / double(std::max<std::size_t>(shortPeak, 1));
    report.Goal({"Frame reader memory", "peak at 2000 frames / at 50", "≤ 1.05", growth, "–",
                 growth <= 1.05 && longFrames == 2000});
    const double decode = Median(decodeRatios);
    report.Goal({"GIF decoding", "time / stb_image", "≤ 1.00", decode,
                 Fixed(*std::max_element(decodeRatios.begin(), decodeRatios.end())),
                 decode <= 1.0});
}

}  // namespace bench
