// SaveAnimationFile read back by the library's own reader here, and kept for the
// independent decoders (support/independent_check.h): Pillow for GIF, APNG and
// WebP's frames, webpmux for WebP's count and loop, avifdec for AVIF's count.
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

#include "support/independent_check.h"
#include "support/saver_test_support.h"

namespace {

using namespace saver_test;

// Makes small animations in memory, saves them by file extension and compares what comes back with
// the source. MakeAnimation builds the BGRA input; input and loaded frames both pass through Rgba,
// so they meet in one form where transparent pixels carry no colour. Ours fills this struct from a
// saved file, while Keep records the expected result for decoders outside the library. A save
// returns -1 and a refusal 0, and Message is read after the call it describes. The save text
// outlasts a single save, so its test sets it, then clears it.
struct Frames {
    int width = 0, height = 0, loops = 0;
    std::vector<int> delays;
    std::vector<Bytes> rgba;
};

// A photo-like animation: smooth gradients, noise and a shape moving across,
// with a band of transparency when `alpha`.
struct Animation {
    // Owns the pixels; the pointers in frames stay good only while these images live.
    std::vector<ImagePtr> images;
    std::vector<ImageHeader*> frames;
    std::vector<int32_t> delays;
    // Borrows the arrays of frames and delays. Moving an Animation keeps those arrays where they
    // are, but a copy's view would still point into the original, and growing either vector would
    // leave the view stale.
    ImageAnimation view{};
};

// With repeatLast two edge cases are added: the last frame equals the one before, and frame 1 gets
// a delay of 0. Frames are filled in order, since the repeat copies from the frame already stored.
Animation MakeAnimation(int width, int height, int count, bool alpha, int loops,
                        bool repeatLast = true) {
    Animation a;
    // The fixed seed gives the same pictures in every run. The sequence carries on from frame to
    // frame, so even the still background differs between frames unless the repeat overwrites it.
    uint32_t noise = 12345;
    for (int i = 0; i < count; ++i) {
        ImagePtr image = MakeImage(width, height, 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = imagelib::ImagePixels(image.get()) + y * image->pitch + x * 4;
                noise = noise * 1664525u + 1013904223u;
                // The top three bits give 0 to 7, so the grain runs from -4 to 3.
                const int grain = int(noise >> 29) - 4;
                // The shape is 11 pixels wide and 13 high, centred on x = 8 + 6i. In frame 2 the
                // centre is 20, so it covers x from 15 to 25.
                const bool shape = std::abs(x - 8 - i * 6) < 6 && std::abs(y - height / 2) < 7;
                // Multiplying before the integer division keeps the ramp smooth: at width 40, x =
                // 39 gives 40 + 7020 / 40 = 215.
                const int r = shape ? 230 : 40 + x * 180 / width,
                          g = shape ? 60 : 30 + y * 200 / height;
                const int b = shape ? 50 : 120 + int(60 * std::sin((x + y) * 0.1));
                p[0] = uint8_t(std::clamp(b + grain, 0, 255));
                p[1] = uint8_t(std::clamp(g + grain, 0, 255));
                p[2] = uint8_t(std::clamp(r + grain, 0, 255));
                p[3] = alpha && y < 4 ? 0 : 255;
                // The colour is cleared too, as Rgba does when reading, so a format that drops
                // hidden colour still compares equal.
                if (p[3] == 0) p[0] = p[1] = p[2] = 0;
            }
        // The last frame repeats the one before: an empty change.
        if (repeatLast && i == count - 1 && i > 0)
            std::memcpy(imagelib::ImagePixels(image.get()), imagelib::ImagePixels(a.frames.back()),
                        std::size_t(image->pitch) * height);
        // The raw pointer is taken before the move, which leaves image empty.
        a.frames.push_back(image.get());
        a.images.push_back(std::move(image));
        // Five frames get delays 40, 0, 100, 130 and 160 with repeatLast, and 70 in place of the 0
        // without it.
        a.delays.push_back(i == 1 && repeatLast ? 0 : 40 + 30 * i);
    }
    // Set last, once both vectors have stopped growing and their data no longer moves.
    a.view = ImageAnimation{count, a.frames.data(), a.delays.data(), loops};
    return a;
}

// Packs the rows without their pitch and turns BGRA into RGBA. Takes 4-byte pixels only, as the
// step of x * 4 is fixed.
Bytes Rgba(const ImageHeader* image) {
    Bytes rgba;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const uint8_t* p = imagelib::ImagePixels(image) + y * image->pitch + x * 4;
            if (p[3] == 0)
                rgba.insert(rgba.end(), {0, 0, 0, 0});
            else
                rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    return rgba;
}

// Peak signal-to-noise ratio in decibels over the colour samples. The length comes from a, so b
// must be at least as long. A result of 30 means a mean squared error of about 65, or roughly 8
// levels per sample.
double Psnr(const Bytes& a, const Bytes& b) {
    double error = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Alpha is left out here, and the divisor below counts only three samples in four to
        // match.
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - b[i];
        error += d * d;
    }
    error /= double(a.size()) * 3 / 4;
    // Identical frames would divide by zero, so they score a fixed 99, above every limit used
    // here.
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

class SaveAnimation : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side out of each other's folders.
    void SetUp() override {
        folder_ =
            std::string(IMAGELIB_TEST_WORKDIR) + "/save_animation." + std::to_string(getpid());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

    // The library's own reading of a saved file, fully transparent pixels as 0, 0, 0, 0.
    static Frames Ours(const std::string& path) {
        // A failed load is recorded and gives empty Frames. ASSERT_NE cannot be used here because
        // it returns no value, so callers that index the frames check their number first.
        Frames frames;
        ImageAnimation* animation = LoadRGBAAnimationFile(path.c_str());
        EXPECT_NE(animation, nullptr) << path << ": " << Message();
        if (animation == nullptr) return frames;
        frames.loops = animation->loopCount;
        for (int i = 0; i < animation->frameCount; ++i) {
            frames.delays.push_back(animation->delays[i]);
            frames.rgba.push_back(Rgba(animation->frames[i]));
        }
        // Rgba has copied every frame by now, so nothing returned points into the animation.
        DestroyAnimation(animation);
        return frames;
    }
    // Kept for the independent decoders: these frames, delays and loops.
    static void Keep(const std::string& path, const std::vector<Bytes>& rgba,
                     const std::vector<int>& delays, int loops, double minimumPsnr) {
        // The frames are joined end to end in playing order, with no separator between them.
        independent_check::Expectation expectation;
        expectation.decoder = "frames";
        expectation.delays = delays;
        expectation.loops = loops;
        expectation.minimumPsnr = minimumPsnr;
        for (const Bytes& frame : rgba)
            expectation.pixels.insert(expectation.pixels.end(), frame.begin(), frame.end());
        independent_check::Keep(path, expectation);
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
            // The name decides repeatLast, so only the WebP animation goes without the repeated
            // frame and the zero delay.
            Animation a =
                MakeAnimation(40, 30, 5, alpha, 3, name.find("webp") == std::string::npos);
            SCOPED_TRACE(name + (alpha ? " with alpha" : ""));
            ASSERT_EQ(SaveAnimationFile(&a.view, File(name).c_str(), 100), -1) << Message();
            // A successful save leaves this text rather than an empty one.
            EXPECT_EQ(Message(), "SaveAnimationFile() initialized");
            std::vector<Bytes> rgba;
            for (const ImageHeader* frame : a.frames) rgba.push_back(Rgba(frame));
            const std::vector<int> delays(a.delays.begin(), a.delays.end());
            const Frames back = Ours(File(name));
            EXPECT_EQ(back.rgba, rgba);
            EXPECT_EQ(back.delays, delays);
            EXPECT_EQ(back.loops, 3);
            // An infinite minimum asks for an exact match.
            Keep(File(name), rgba, delays, 3, INFINITY);
        }
    }
}

TEST_F(SaveAnimation, GifKeepsPhotosAboveThirtyDecibels) {
    for (bool alpha : {false, true}) {
        for (int quality : {0, 100}) {
            SCOPED_TRACE(std::string(alpha ? "alpha" : "opaque") + " quality " +
                         std::to_string(quality));
            Animation a = MakeAnimation(64, 48, 6, alpha, 0);
            ASSERT_EQ(SaveAnimationFile(&a.view, File("photo.gif").c_str(), quality), -1)
                << Message();
            const Frames back = Ours(File("photo.gif"));
            // Stops the test before the loop below could index past the frames that were read.
            ASSERT_EQ(back.rgba.size(), a.frames.size());
            EXPECT_EQ(back.loops, 0);
            std::vector<Bytes> rgba;
            std::vector<int> delays;
            for (std::size_t i = 0; i < a.frames.size(); ++i) {
                // The reference is good until the next emplace_back, so it is used only within
                // this pass.
                const Bytes& original = rgba.emplace_back(Rgba(a.frames[i]));
                // GIF counts delays in hundredths of a second, so the expected value is cut down
                // to a multiple of ten: 137 would become 130. The delays made here are multiples
                // already.
                delays.push_back(a.delays[i] / 10 * 10);
                EXPECT_GE(Psnr(back.rgba[i], original), 30.0) << "frame " << i;
                EXPECT_EQ(back.delays[i], delays[i]) << "frame " << i;
                // Alpha must match exactly even though colour may drift: the source holds only 0
                // and 255, which GIF's single transparent index can express.
                for (std::size_t at = 3; at < original.size(); at += 4)
                    ASSERT_EQ(back.rgba[i][at], original[at]) << "alpha of frame " << i;
            }
            Keep(File("photo.gif"), rgba, delays, 0, 30.0);
        }
    }
}

#if IMAGELIB_WITH_AVIF
TEST_F(SaveAnimation, AvifIsAnImageSequence) {
    Animation a = MakeAnimation(32, 24, 4, false, 0);
    ASSERT_EQ(SaveAnimationFile(&a.view, File("sequence.avif").c_str(), 90), -1) << Message();
    // No pixels and a loop count of -1 are passed, so pixels and delays are compared through the
    // library's own reader below.
    Keep(File("sequence.avif"), {}, {0, 0, 0, 0}, -1, 30.0);  // avifdec counts the frames
    ImageAnimation* back = LoadRGBAAnimationFile(File("sequence.avif").c_str());
    ASSERT_NE(back, nullptr) << Message();
    ASSERT_EQ(back->frameCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(Psnr(Rgba(back->frames[i]), Rgba(a.frames[i])), 30.0) << i;
        // The zero delay of frame 1 comes back as 1; the others, 40, 100 and 130, are unchanged.
        EXPECT_EQ(back->delays[i], std::max(a.delays[i], 1)) << i;
    }
    DestroyAnimation(back);
}
#endif

TEST_F(SaveAnimation, RefusalsAndTheirTexts) {
    Animation a = MakeAnimation(8, 8, 2, false, 0);
    ImagePtr other = MakeImage(9, 8, 4);
    // The same 8 x 8 size as the first frame, so only the pixel size can cause the refusal.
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
        // The first frame is good in every case; the second frame, the count or the name brings
        // the one fault.
        std::vector<ImageHeader*> frames = {a.frames[0], c.second};
        const ImageAnimation animation{c.count, frames.data(), a.delays.data(), 0};
        EXPECT_EQ(SaveAnimationFile(&animation, c.name, 0), 0) << c.why;
        EXPECT_EQ(Message(), c.text) << c.why;
    }
    EXPECT_EQ(SaveAnimationFile(nullptr, gif.c_str(), 0), 0);
    EXPECT_EQ(Message(), "SaveAnimationFile() failed (animation=NULL) !");
    // Checked after all the refusals, so none of them may leave even an empty file.
    EXPECT_FALSE(std::filesystem::exists(gif));
}

}  // namespace

namespace {

// The text set for the thread's saves comes back from PNG, APNG, GIF, WebP, AVIF and
// JPEG XL files,
// and clearing it writes none; a format without text reads as none.
TEST(SaveText, WrittenAndReadBack) {
    const std::string folder =
        std::string(IMAGELIB_TEST_WORKDIR) + "/save_text." + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const ImageText text{"Harbour at dusk", "A. Painter", "Boats, and a long line of lights",
                         "(c) 2026 nobody", "2026-12-31T23:59:00"};
    // Stays in effect for the saves that follow until the null call below clears it.
    ASSERT_EQ(SetImageSaveText(&text), 1);
    Animation a = MakeAnimation(16, 12, 3, false, 0);
    ImagePtr still = MakeImage(9, 7, 4, 0x55);
    const std::string files[] = {folder + "/a.gif", folder + "/a.png", folder + "/s.png",
                                 folder + "/s.gif"};
    ASSERT_EQ(SaveAnimationFile(&a.view, files[0].c_str(), 0), -1) << Message();
    ASSERT_EQ(SaveAnimationFile(&a.view, files[1].c_str(), 0), -1) << Message();
    ASSERT_EQ(SaveImageFile(still.get(), files[2].c_str(), 0, true), -1) << Message();
    ASSERT_EQ(SaveImageFile(still.get(), files[3].c_str(), 0, true), -1) << Message();
    // The first four entries are fixed, which puts the WebP files at 4 and 5. The AVIF names are
    // counted from the end because WebP may be built out.
    std::vector<std::string> written(std::begin(files), std::end(files));
#if IMAGELIB_WITH_WEBP
    written.push_back(folder + "/a.webp");
    written.push_back(folder + "/s.webp");
    ASSERT_EQ(SaveAnimationFile(&a.view, written[4].c_str(), 100), -1) << Message();
    ASSERT_EQ(SaveImageFile(still.get(), written[5].c_str(), 90, true), -1) << Message();
#endif
#if IMAGELIB_WITH_AVIF
    written.push_back(folder + "/a.avif");
    written.push_back(folder + "/s.avif");
    ASSERT_EQ(SaveAnimationFile(&a.view, written[written.size() - 2].c_str(), 60), -1) << Message();
    ASSERT_EQ(SaveImageFile(still.get(), written.back().c_str(), 60, true), -1) << Message();
#endif
#if IMAGELIB_WITH_JXL
    written.push_back(folder + "/s.jxl");
    ASSERT_EQ(SaveImageFile(still.get(), written.back().c_str(), 90, true), -1) << Message();
#endif
    for (const std::string& file : written) {
        // The caller owns the result, and one FreeMemory call releases it together with its
        // strings.
        ImageText* back = ReadImageTextFile(file.c_str());
        ASSERT_NE(back, nullptr) << file;
        EXPECT_STREQ(back->title, text.title) << file;
        EXPECT_STREQ(back->author, text.author) << file;
        EXPECT_STREQ(back->description, text.description) << file;
        EXPECT_STREQ(back->copyright, text.copyright) << file;
        EXPECT_STREQ(back->created, text.created) << file;
        FreeMemory(back);
        // The pictures are as they were without text.
        ImageAnimation* frames = LoadRGBAAnimationFile(file.c_str());
        ASSERT_NE(frames, nullptr) << file << ": " << Message();
        DestroyAnimation(frames);
    }
    ASSERT_EQ(SetImageSaveText(nullptr), 1);
    // Overwrites the PNG that held the text a moment ago, so an empty title shows that nothing was
    // carried over.
    ASSERT_EQ(SaveImageFile(still.get(), files[2].c_str(), 0, true), -1) << Message();
    ImageText* none = ReadImageTextFile(files[2].c_str());
    // A PNG without text still gives an object with empty strings; null is what the BMP and the
    // null name give below.
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->title, "");
    FreeMemory(none);
    const std::string bmp = folder + "/s.bmp";
    ASSERT_EQ(SaveImageFile(still.get(), bmp.c_str(), 0, true), -1) << Message();
    EXPECT_EQ(ReadImageTextFile(bmp.c_str()), nullptr);
    EXPECT_EQ(ReadImageTextFile(nullptr), nullptr);
    std::filesystem::remove_all(folder);
}

}  // namespace
