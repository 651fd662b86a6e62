#pragma once
// Files the savers wrote, kept for independent decoders: a test says what a
// decoder of another program must find in a file (format, mode, size, pixels, a
// least PSNR, a pngcheck pass), and tests/e2e/independent_check.py, a ctest test
// of its own that runs after the savers' tests on the build machine, decodes each
// kept file with Pillow (or the format's own decoder) and compares. So the test
// programs start no tool themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace independent_check {

struct Expectation {
    // "pillow": the file decoded in its own mode (Pillow's sample order);
    // "rgba": converted to RGBA, through the format's own decoder where Pillow has none.
    std::string decoder = "pillow";
    std::string format{};  // Pillow's name of the format; empty: not compared
    std::string mode{};    // Pillow's mode; empty: not compared
    int width = -1;        // -1: not compared
    int height = -1;
    int alpha = -1;                 // "rgba": whether the file has alpha; -1: not compared
    std::vector<uint8_t> pixels{};  // empty: not compared
    double minimumPsnr = INFINITY;  // against `pixels`; INFINITY: the same bytes
    bool pngcheck = false;          // pngcheck must accept the file
    // "frames": an animation, each frame converted to RGBA (`pixels` holds them one
    // after the other, fully transparent pixels as 0, 0, 0, 0), with these delays
    // in milliseconds and this loop count (-1: not compared); WebP's frames and
    // loop also by webpmux, AVIF's frame count by avifdec.
    std::vector<int> delays{};
    int loops = -1;
};

// The folder the kept files go to, one per build.
inline std::filesystem::path Folder() {
    return std::filesystem::path(IMAGELIB_TEST_WORKDIR) / "independent";
}

// Copies `path` (as it is now) into the folder with what a decoder must find in it.
inline void Keep(const std::string& path, const Expectation& expectation) {
    static int kept = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    name += "." + std::to_string(++kept) + std::filesystem::path(path).extension().string();
    std::filesystem::create_directories(Folder());
    const std::filesystem::path copy = Folder() / name;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    std::ofstream pixels(copy.string() + ".pixels", std::ios::binary);
    pixels.write(reinterpret_cast<const char*>(expectation.pixels.data()),
                 std::streamsize(expectation.pixels.size()));
    std::ofstream out(copy.string() + ".expect");
    out << "decoder " << expectation.decoder << "\n"
        << "format " << expectation.format << "\n"
        << "mode " << expectation.mode << "\n"
        << "width " << expectation.width << "\n"
        << "height " << expectation.height << "\n"
        << "alpha " << expectation.alpha << "\n"
        << "pixels " << (expectation.pixels.empty() ? 0 : 1) << "\n"
        << "minimum_psnr " << (std::isinf(expectation.minimumPsnr) ? -1 : expectation.minimumPsnr)
        << "\n"
        << "pngcheck " << int(expectation.pngcheck) << "\n"
        << "loops " << expectation.loops << "\n"
        << "delays";
    for (int delay : expectation.delays) out << " " << delay;
    out << "\n";
    ASSERT_TRUE(out.good()) << copy;
}

}  // namespace independent_check
