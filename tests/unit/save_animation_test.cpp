// SaveAnimationFile read back by independent decoders: Pillow for GIF and APNG
// (and WebP's pixels), webpmux for WebP's frames and loop, avifdec for AVIF's.
// Lossless formats give the frames back exactly; a GIF of a photo-like animation
// keeps at least 30 dB per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/saver_test_support.h"

namespace {

using namespace saver_test;

struct Frames {
    int width = 0, height = 0, loops = 0;
    std::vector<int> delays;
    std::vector<Bytes> rgba;
};

// A photo-like animation: smooth gradients, noise and a shape moving across,
// with a band of transparency when `alpha`.
struct Animation {
    std::vector<ImagePtr> images;
    std::vector<ImageHeader*> frames;
    std::vector<int32_t> delays;
    ImageAnimation view{};
};

Animation MakeAnimation(int width, int height, int count, bool alpha, int loops,
                        bool repeatLast = true) {
    Animation a;
    uint32_t noise = 12345;
    for (int i = 0; i < count; ++i) {
        ImagePtr image = MakeImage(width, height, 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = imagelib::ImagePixels(image.get()) + y * image->pitch + x * 4;
                noise = noise * 1664525u + 1013904223u;
                const int grain = int(noise >> 29) - 4;
                const bool shape = std::abs(x - 8 - i * 6) < 6 && std::abs(y - height / 2) < 7;
                const int r = shape ? 230 : 40 + x * 180 / width,
                          g = shape ? 60 : 30 + y * 200 / height;
                const int b = shape ? 50 : 120 + int(60 * std::sin((x + y) * 0.1));
                p[0] = uint8_t(std::clamp(b + grain, 0, 255));
                p[1] = uint8_t(std::clamp(g + grain, 0, 255));
                p[2] = uint8_t(std::clamp(r + grain, 0, 255));
                p[3] = alpha && y < 4 ? 0 : 255;
                if (p[3] == 0) p[0] = p[1] = p[2] = 0;
            }
        // The last frame repeats the one before: an empty change.
        if (repeatLast && i == count - 1 && i > 0)
            std::memcpy(imagelib::ImagePixels(image.get()), imagelib::ImagePixels(a.frames.back()),
                        std::size_t(image->pitch) * height);
        a.frames.push_back(image.get());
        a.images.push_back(std::move(image));
        a.delays.push_back(i == 1 && repeatLast ? 0 : 40 + 30 * i);
    }
    a.view = ImageAnimation{count, a.frames.data(), a.delays.data(), loops};
    return a;
}

Bytes Rgba(const ImageHeader* image) {
    Bytes rgba;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const uint8_t* p = imagelib::ImagePixels(image) + y * image->pitch + x * 4;
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    return rgba;
}

double Psnr(const Bytes& a, const Bytes& b) {
    double error = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - b[i];
        error += d * d;
    }
    error /= double(a.size()) * 3 / 4;
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

class SaveAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::string(IMAGELIB_TEST_WORKDIR) + "/save_animation." + std::to_string(getpid());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

    Frames Pillow(const std::string& path) const {
        const std::string out = path + ".frames";
        const std::string command =
            Quoted(IMAGELIB_TEST_PYTHON) + " " +
            Quoted(std::string(IMAGELIB_SOURCE_DIR) + "/tests/data/dump_animation.py") + " " +
            Quoted(path) + " " + Quoted(out);
        EXPECT_EQ(std::system(command.c_str()), 0) << path;
        Frames frames;
        std::ifstream in(out);
        int count = 0;
        in >> frames.width >> frames.height >> count >> frames.loops;
        for (int i = 0; i < count; ++i) {
            double delay = 0;
            std::string hex;
            in >> delay >> hex;
            frames.delays.push_back(int(delay));
            Bytes& rgba = frames.rgba.emplace_back();
            for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
                rgba.push_back(uint8_t(std::stoi(hex.substr(k, 2), nullptr, 16)));
        }
        return frames;
    }
    std::string folder_;
};

TEST_F(SaveAnimation, LosslessFormatsGiveTheFramesBackExactly) {
    // libwebp's encoder merges a frame into one just like it before, and has no
    // frame of no delay: its animation has neither.
    const std::vector<std::string> names = {
        "exact.png",
        "exact.apng",
#if IMAGELIB_WITH_WEBP
        "exact.webp",
#endif
    };
    for (bool alpha : {false, true}) {
        for (const std::string& name : names) {
            Animation a =
                MakeAnimation(40, 30, 5, alpha, 3, name.find("webp") == std::string::npos);
            SCOPED_TRACE(name + (alpha ? " with alpha" : ""));
            ASSERT_EQ(SaveAnimationFile(&a.view, File(name).c_str(), 100), -1) << Message();
            EXPECT_EQ(Message(), "SaveAnimationFile() initialized");
            const Frames back = Pillow(File(name));
            ASSERT_EQ(back.rgba.size(), a.frames.size());
            EXPECT_EQ(back.loops, 3);
            for (std::size_t i = 0; i < a.frames.size(); ++i) {
                EXPECT_EQ(back.rgba[i], Rgba(a.frames[i])) << "frame " << i;
                EXPECT_EQ(back.delays[i], a.delays[i]) << "frame " << i;
            }
        }
    }
#if IMAGELIB_WITH_WEBP
    const std::string info = Output("webpmux -info " + Quoted(File("exact.webp")) + " 2>&1");
    EXPECT_NE(info.find("Number of frames: 5"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count : 3"), std::string::npos) << info;
#endif
}

TEST_F(SaveAnimation, GifKeepsPhotosAboveThirtyDecibels) {
    for (bool alpha : {false, true}) {
        for (int quality : {0, 100}) {
            SCOPED_TRACE(std::string(alpha ? "alpha" : "opaque") + " quality " +
                         std::to_string(quality));
            Animation a = MakeAnimation(64, 48, 6, alpha, 0);
            ASSERT_EQ(SaveAnimationFile(&a.view, File("photo.gif").c_str(), quality), -1)
                << Message();
            const Frames back = Pillow(File("photo.gif"));
            ASSERT_EQ(back.rgba.size(), a.frames.size());
            EXPECT_EQ(back.loops, 0);
            for (std::size_t i = 0; i < a.frames.size(); ++i) {
                const Bytes original = Rgba(a.frames[i]);
                EXPECT_GE(Psnr(back.rgba[i], original), 30.0) << "frame " << i;
                EXPECT_EQ(back.delays[i], a.delays[i] / 10 * 10) << "frame " << i;
                for (std::size_t at = 3; at < original.size(); at += 4)
                    ASSERT_EQ(back.rgba[i][at], original[at]) << "alpha of frame " << i;
            }
            // The library's own reader agrees with Pillow.
            ImageAnimation* ours = LoadRGBAAnimationFile(File("photo.gif").c_str());
            ASSERT_NE(ours, nullptr) << Message();
            for (int i = 0; i < ours->frameCount; ++i) {
                Bytes mine = Rgba(ours->frames[i]), theirs = back.rgba[i];
                for (Bytes* b : {&mine, &theirs})
                    for (std::size_t at = 0; at < b->size(); at += 4)
                        if ((*b)[at + 3] == 0) (*b)[at] = (*b)[at + 1] = (*b)[at + 2] = 0;
                EXPECT_EQ(mine, theirs) << "frame " << i;
            }
            DestroyAnimation(ours);
        }
    }
}

#if IMAGELIB_WITH_AVIF
TEST_F(SaveAnimation, AvifIsAnImageSequence) {
    Animation a = MakeAnimation(32, 24, 4, false, 0);
    ASSERT_EQ(SaveAnimationFile(&a.view, File("sequence.avif").c_str(), 90), -1) << Message();
    const std::string info = Output("avifdec --info " + Quoted(File("sequence.avif")) + " 2>&1");
    EXPECT_NE(info.find("Image Sequence"), std::string::npos) << info;
    EXPECT_NE(info.find("4 frame"), std::string::npos) << info;
    ImageAnimation* back = LoadRGBAAnimationFile(File("sequence.avif").c_str());
    ASSERT_NE(back, nullptr) << Message();
    ASSERT_EQ(back->frameCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(Psnr(Rgba(back->frames[i]), Rgba(a.frames[i])), 30.0) << i;
        EXPECT_EQ(back->delays[i], std::max(a.delays[i], 1)) << i;
    }
    DestroyAnimation(back);
}
#endif

TEST_F(SaveAnimation, RefusalsAndTheirTexts) {
    Animation a = MakeAnimation(8, 8, 2, false, 0);
    ImagePtr other = MakeImage(9, 8, 4);
    ImagePtr grey = MakeImage(8, 8, 1);
    const std::string gif = File("refused.gif");
    const struct {
        const char* why;
        ImageHeader* second;
        int32_t count;
        const char* name;
        const char* text;
    } kCases[] = {
        {"no frames", a.frames[1], 0, gif.c_str(), "SaveAnimationFile() failed (frameCount<1) !"},
        {"sizes", other.get(), 2, gif.c_str(),
         "SaveAnimationFile() failed frames of different sizes !"},
        {"grey", grey.get(), 2, gif.c_str(),
         "SaveAnimationFile() failed (frames must be 32-bit images) !"},
        {"no name", a.frames[1], 2, nullptr, "SaveAnimationFile() failed (filename=NULL) !"},
        {"extension", a.frames[1], 2, "x.bmp",
         "SaveAnimationFile() failed unknown file extension !"},
    };
    for (const auto& c : kCases) {
        std::vector<ImageHeader*> frames = {a.frames[0], c.second};
        const ImageAnimation animation{c.count, frames.data(), a.delays.data(), 0};
        EXPECT_EQ(SaveAnimationFile(&animation, c.name, 0), 0) << c.why;
        EXPECT_EQ(Message(), c.text) << c.why;
    }
    EXPECT_EQ(SaveAnimationFile(nullptr, gif.c_str(), 0), 0);
    EXPECT_EQ(Message(), "SaveAnimationFile() failed (animation=NULL) !");
    EXPECT_FALSE(std::filesystem::exists(gif));
}

}  // namespace
