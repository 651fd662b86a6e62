// The loader against stb_image's own decode of the same PNG bytes: the same
// pixels (whether the loader copies the picture or takes its block over in place),
// and for damaged files the same result and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"
#include "support/decoded_picture.h"
#include "support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string WorkFile(const char* name) {
    return std::string(IMAGELIB_TEST_WORKDIR) + "/" + name;
}

// Noise pictures saved by the library. Each test has a file of its own: the tests
// run as parallel processes.
Bytes NoisePng(const std::string& file, int32_t width, int32_t height, bool withAlpha) {
    std::mt19937 random(width * 31 + height);
    std::vector<uint8_t> pixels(std::size_t(width) * height * 4);
    for (auto& byte : pixels) byte = uint8_t(random());
    EXPECT_EQ(SaveBuffer32PNGFile(file.c_str(), pixels.data(), width, height, withAlpha), -1);
    return test_support::ReadFile(file);
}

// What stb's picture gives copied into rows (the target takes no block over):
// pixels as B, G, R, A rows packed, or the failure text.
struct Outcome {
    Bytes pixels;
    std::string text;
};

Outcome ThroughStb(const Bytes& bytes) {
    const test_support::DecodedPicture picture = test_support::DecodeBytes(bytes);
    if (!picture) return {{}, picture.Text()};
    Outcome out;
    out.pixels = picture.BgraPixels();
    return out;
}

Outcome ThroughLoader(const Bytes& bytes) {
    ImageHeader* image = LoadRGBAMemory(bytes.data(), int32_t(bytes.size()));
    if (image == nullptr) return {{}, GetLastImageMessage()};
    Outcome out;
    const uint8_t* row = imagelib::ImagePixels(image);
    for (int32_t y = 0; y < image->height; ++y, row += image->pitch)
        out.pixels.insert(out.pixels.end(), row, row + std::size_t(image->width) * 4);
    DestroyImage(image);
    return out;
}

void ExpectSame(const Bytes& bytes) {
    const Outcome stb = ThroughStb(bytes), loader = ThroughLoader(bytes);
    EXPECT_EQ(loader.text, stb.text);
    EXPECT_EQ(loader.pixels, stb.pixels);
}

TEST(LoaderPng, GivesStbsPixelsForRgbAndRgba) {
    for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "RGBA" : "RGB");
        // An odd width, for the swizzle's tail.
        const Bytes png = NoisePng(WorkFile("direct_noise_pixels.png"), 301, 257, withAlpha);
        ASSERT_GT(png.size(), 100000u);
        const Outcome loader = ThroughLoader(png);
        ASSERT_FALSE(loader.pixels.empty()) << loader.text;
        ExpectSame(png);
    }
}

TEST(LoaderPng, DamagedFilesEndAsOnTheStbPath) {
    const Bytes png = NoisePng(WorkFile("direct_noise_damaged.png"), 300, 300, true);
    Bytes badTrailingCrc = png;  // the IEND chunk's CRC, the last thing read
    badTrailingCrc[badTrailingCrc.size() - 1] ^= 0x01;
    Bytes badData = png;  // a byte inside the compressed data
    badData[png.size() / 2] ^= 0x55;
    const Bytes cut(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
    for (const Bytes* bytes : std::vector<const Bytes*>{&badTrailingCrc, &badData, &cut}) {
        ExpectSame(*bytes);
        EXPECT_EQ(ThroughLoader(*bytes).pixels, Bytes{});
    }
}

// A file and the same bytes in memory load alike.
TEST(LoaderPng, FileAndMemoryAgree) {
    const std::string file = WorkFile("direct_noise_file.png");
    const Bytes png = NoisePng(file, 260, 260, false);
    ImageHeader* fromFile = LoadRGBAFile(file.c_str());
    ASSERT_NE(fromFile, nullptr) << GetLastImageMessage();
    EXPECT_STREQ(GetLastImageMessage(), "LoadRGBAFile() initialized");
    const Outcome fromMemory = ThroughLoader(png);
    ASSERT_EQ(fromMemory.pixels.size(), std::size_t(260) * 260 * 4);
    EXPECT_EQ(std::memcmp(imagelib::ImagePixels(fromFile), fromMemory.pixels.data(), 260 * 4), 0);
    DestroyImage(fromFile);
}

}  // namespace

namespace {

// The largest difference of any byte, for decoders whose inverse DCTs round apart.
int LargestDifference(const Bytes& a, const Bytes& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

}  // namespace

// A CMYK JPEG (Adobe's inverted ink, as ImageMagick writes it at build time) comes out in the
// colours stb_image gives it, whichever decoder the build reads JPEGs with.
TEST(LoaderJpeg, CmykTurnsIntoStbsColours) {
    const Bytes jpeg = test_support::ReadFile(IMAGELIB_TEST_REFERENCES "/cmyk_gradient.jpg");
    const Outcome stb = ThroughStb(jpeg), loader = ThroughLoader(jpeg);
    ASSERT_EQ(stb.pixels.size(), std::size_t(64) * 48 * 4) << stb.text;
    ASSERT_EQ(loader.pixels.size(), stb.pixels.size()) << loader.text;
    EXPECT_LE(LargestDifference(loader.pixels, stb.pixels), 4);
}
