// SaveImageFile: every format written and read back by an independent decoder,
// the refusals (no file written), and the allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/saver_test_support.h"

namespace {

using namespace saver_test;

// A picture with smooth gradients (so lossy formats have something fair to do),
// a hard edge and an alpha ramp.
ImagePtr MakePicture(int32_t width, int32_t height) {
    // Both sizes must be at least 2, since the gradients divide by width - 1 and height - 1.
    ImagePtr image = MakeImage(width, height, 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* bgra = PixelAt(image.get(), x, y);
            // Dividing by width - 1 makes the ramp reach both ends: at width 61, x = 0 gives 0, x
            // = 30 gives 127 and x = 60 gives 255.
            bgra[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            bgra[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            bgra[2] = x < width / 2 ? 200 : 40;
            // The ramp stays above zero, so no pixel is fully transparent and every colour still
            // matters to an encoder. At 61 by 37 it runs from 255 down to 60 (96 * 200 / 98 =
            // 195).
            bgra[3] = static_cast<uint8_t>(255 - (x + y) * 200 / (width + height));
        }
    return image;
}

// The image's pixels as RGBA, with opaque alpha where the file is not to keep any.
Bytes ExpectedRgba(ImageHeader* image, bool withAlpha) {
    Bytes rgba;
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t* bgra = PixelAt(image, x, y);
            rgba.insert(rgba.end(),
                        {bgra[2], bgra[1], bgra[0], withAlpha ? bgra[3] : uint8_t{255}});
        }
    return rgba;
}

// One save to try and the least fidelity accepted from it. A quality of 0 asks for the format's
// default.
struct FormatCase {
    const char* extension;
    int32_t quality;
    bool withAlpha;
    bool alphaStored;    // whether the format keeps the alpha it was given
    double minimumPsnr;  // INFINITY: lossless
};

class SaveImageFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SaveImageFormats, ReadBackByAnIndependentDecoder) {
    const FormatCase& format = GetParam();
    ScratchFolder folder;
    const ImagePtr image = MakePicture(61, 37);
    const std::string path = folder.File(std::string("picture") + format.extension);
    ASSERT_EQ(SaveImageFile(image.get(), path.c_str(), format.quality, format.withAlpha), -1)
        << Message();
    const bool alpha = format.withAlpha && format.alphaStored;
    independent_check::Keep(path, {.decoder = "rgba",
                                   .width = 61,
                                   .height = 37,
                                   .alpha = int(alpha),
                                   .pixels = ExpectedRgba(image.get(), alpha),
                                   .minimumPsnr = format.minimumPsnr});
}

constexpr double kLossless = INFINITY;
const FormatCase kFormatCases[] = {
    FormatCase{".png", 0, true, true, kLossless},    FormatCase{".PNG", 0, false, true, kLossless},
    FormatCase{".tga", 0, true, true, kLossless},    FormatCase{".tga", 0, false, true, kLossless},
    FormatCase{".bmp", 0, true, true, kLossless},    FormatCase{".bmp", 0, false, true, kLossless},
    FormatCase{".gif", 0, false, true, 30},          FormatCase{".GIF", 100, false, true, 30},
    FormatCase{".ico", 0, true, true, kLossless},  // an icon always has alpha (255 without)
    FormatCase{".cur", 0, true, true, kLossless},
#if IMAGELIB_WITH_TIFF
    FormatCase{".tif", 0, true, true, kLossless},    FormatCase{".tiff", 0, false, true, kLossless},
#endif
#if IMAGELIB_FAST_CODECS
    FormatCase{".jpg", 0, false, false, 36},         FormatCase{".jpeg", 0, true, false, 36},
    FormatCase{".jpg", 20, false, false, 28},        FormatCase{".Jpeg", 95, false, false, 40},
#endif
#if IMAGELIB_WITH_QOI
    FormatCase{".qoi", 0, true, true, kLossless},    FormatCase{".qoi", 0, false, true, kLossless},
#endif
#if IMAGELIB_WITH_WEBP
    FormatCase{".webp", 0, true, true, 30},          FormatCase{".webp", 0, false, true, 30},
    FormatCase{".webp", 100, true, true, kLossless},
#endif
#if IMAGELIB_WITH_AVIF
    FormatCase{".avif", 0, true, true, 30},          FormatCase{".avif", 95, false, true, 38},
#endif
#if IMAGELIB_WITH_JXL
    FormatCase{".jxl", 0, true, true, 34},           FormatCase{".jxl", 100, true, true, kLossless},
    FormatCase{".jxl", 100, false, true, kLossless},
#endif
};
INSTANTIATE_TEST_SUITE_P(Formats, SaveImageFormats, ::testing::ValuesIn(kFormatCases));

// An icon of 256 pixels a side or more holds a PNG entry (its directory size 0);
// a cursor's directory holds its hot spot, clamped into the picture.
TEST(SaveImageFile, IconsOfEverySizeAndCursorHotSpots) {
    ScratchFolder folder;
    const ImagePtr large = MakePicture(300, 256);
    const std::string ico = folder.File("large.ico");
    ASSERT_EQ(SaveImageFile(large.get(), ico.c_str(), 0, true), -1) << Message();
    Bytes bytes = ReadBytes(ico);
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], 0);
    EXPECT_EQ(0, std::memcmp(&bytes[22], "\x89PNG", 4));
    independent_check::Keep(ico, {.decoder = "rgba",
                                  .width = 300,
                                  .height = 256,
                                  .alpha = 1,
                                  .pixels = ExpectedRgba(large.get(), true)});
    const ImagePtr small = MakePicture(20, 16);
    const struct {
        int32_t x, y, storedX, storedY;
    } kHotSpots[] = {{0, 0, 0, 0}, {7, 9, 7, 9}, {-3, 40, 0, 15}};
    for (const auto& spot : kHotSpots) {
        const std::string cur = folder.File("arrow.cur");
        ASSERT_EQ(SaveCursorFile(small.get(), cur.c_str(), spot.x, spot.y), -1) << Message();
        bytes = ReadBytes(cur);
        EXPECT_EQ(bytes[2], 2);  // a cursor
        EXPECT_EQ(bytes[10] | bytes[11] << 8, spot.storedX);
        EXPECT_EQ(bytes[12] | bytes[13] << 8, spot.storedY);
        const ImagePtr back(LoadRGBAFile(cur.c_str()));
        ASSERT_TRUE(back) << Message();
        EXPECT_EQ(back->width, 20);
    }
    EXPECT_EQ(SaveCursorFile(nullptr, "x.cur", 0, 0), 0);
    EXPECT_EQ(Message(), "SaveImageFile() failed (image=NULL) !");
}

// PNG's effort by quality's tens digit: a picture of three strips or more, part
// noise (where runs win), part flat, part text, part smooth (where matches win), read
// back exactly at every effort and passed by pngcheck; the smallest effort is
// smaller than the fastest (stb's own deflate, without the codec libraries, has
// one level).
TEST(SaveImageFile, PngAtEveryEffortReadsBackExactly) {
    ScratchFolder folder;
    const int32_t width = 1100, height = 720;
    ImagePtr image = MakePicture(width, height);
    uint32_t noise = 7;
    for (int32_t y = 0; y < height / 3; ++y)
        for (int32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            PixelAt(image.get(), x, y)[0] ^= uint8_t(noise >> 28);
        }
    for (int32_t y = height / 3; y < height / 2; ++y)
        std::memset(PixelAt(image.get(), 0, y), 0x80, std::size_t(width) * 4);
    // Then lines of text: eight glyphs of 6 x 9 pixels in a random order, which
    // repeat as a drawn picture's do (the fastest effort's repeats).
    for (int32_t y = height / 2; y < height * 3 / 4; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t glyph = ((x / 6) * 2654435761u + (y / 12) * 40503u) >> 29;
            const uint64_t ink =
                (uint64_t{glyph + 1} * 0x9E3779B97F4A7C15ull >> (x % 6 + 6 * (y % 12 % 9))) & 1;
            std::memset(PixelAt(image.get(), x, y), ink != 0 && y % 12 < 9 ? 0x20 : 0xF0, 4);
        }
    std::uintmax_t fastest = 0, smallest = 0;
    for (const int32_t quality : {0, 5, 15, 42, 65, 87, 95, 100}) {
        SCOPED_TRACE(quality);
        const std::string path = folder.File("effort" + std::to_string(quality) + ".png");
        ASSERT_EQ(SaveImageFile(image.get(), path.c_str(), quality, true), -1) << Message();
        independent_check::Keep(path, {.decoder = "rgba",
                                       .width = width,
                                       .height = height,
                                       .pixels = ExpectedRgba(image.get(), true),
                                       .pngcheck = true});
        if (quality == 5) fastest = std::filesystem::file_size(path);
        if (quality == 95) smallest = std::filesystem::file_size(path);
    }
#if IMAGELIB_FAST_CODECS && IMAGELIB_WITH_ZLIB
    EXPECT_LT(smallest, fastest);
#else
    (void)fastest, (void)smallest;
#endif
}

TEST(SaveImageFile, WritesOtherPixelSizesAsTheirColours) {
    ScratchFolder folder;
    ImagePtr rgb565 = MakeImage(4, 2, 2);
    const uint16_t words[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410, 0xF81F, 0x0821};
    for (int i = 0; i < 8; ++i) std::memcpy(PixelAt(rgb565.get(), i % 4, i / 4), &words[i], 2);
    ASSERT_EQ(SaveImageFile(rgb565.get(), folder.File("a.png").c_str(), 0, true), -1);
    const Bytes expected565 = {255, 0,   0,   255, 0,   255, 0, 255, 0,   0,   255,
                               255, 255, 255, 255, 255, 0,   0, 0,   255, 132, 130,
                               132, 255, 255, 0,   255, 255, 8, 4,   8,   255};
    independent_check::Keep(folder.File("a.png"), {.decoder = "rgba", .pixels = expected565});

    ImagePtr grey = MakeImage(3, 1, 1);
    const uint8_t levels[] = {0, 128, 255};
    std::memcpy(PixelAt(grey.get(), 0, 0), levels, 3);
    ASSERT_EQ(SaveImageFile(grey.get(), folder.File("g.bmp").c_str(), 0, false), -1);
    independent_check::Keep(
        folder.File("g.bmp"),
        {.decoder = "rgba", .pixels = {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}});
}

TEST(SaveImageFile, RefusalsWriteNoFile) {
    ScratchFolder folder;
    const ImagePtr image = MakePicture(8, 8);
    ImagePtr spoilt = MakePicture(8, 8);
    spoilt->hdr = 0;
    ImagePtr tooWideForTga = MakeImage(65536, 1, 4);
    // Within an icon's sides but beyond what its PNG entry can hold: refused before
    // a pixel is read (this header has none behind it).
    ImageHeader tooLargeForAnIcon{};
    tooLargeForAnIcon.hdr = 7, tooLargeForAnIcon.bpp = 4;
    tooLargeForAnIcon.width = tooLargeForAnIcon.height = 16384;
    tooLargeForAnIcon.pitch = 16384 * 4;
    ImageHeader tooLargeForQoi = tooLargeForAnIcon;  // 400 million pixels or more
    tooLargeForQoi.width = 20000, tooLargeForQoi.height = 20000;
    tooLargeForQoi.pitch = 20000 * 4;
    struct Case {
        const ImageHeader* image;
        std::string name;
        const char* text;
    } cases[] = {
        {nullptr, "a.png", "SaveImageFile() failed (image=NULL) !"},
        {spoilt.get(), "a.png", "SaveImageFile() failed no (img->hdr != 7) !"},
        {image.get(), "a.pcx", "SaveImageFile() failed unknown file extension !"},
        {image.get(), "png", "SaveImageFile() failed unknown file extension !"},
        {image.get(), "a.png.txt", "SaveImageFile() failed unknown file extension !"},
        {tooWideForTga.get(), "a.tga", "SaveImageFile() failed image too large for the format !"},
        {&tooLargeForAnIcon, "a.ico", "SaveImageFile() failed image too large for the format !"},
        {&tooLargeForAnIcon, "a.cur", "SaveImageFile() failed image too large for the format !"},
#if IMAGELIB_WITH_QOI
        {&tooLargeForQoi, "a.qoi", "SaveImageFile() failed image too large for the format !"},
#endif
        {image.get(), "missing/a.png", "SaveImageFile() failed to write file !"},
        // Rows streamed to a writer that could not start.
        {image.get(), "missing/a.bmp", "SaveImageFile() failed to write file !"},
        {image.get(), "missing/a.tga", "SaveImageFile() failed to write file !"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(SaveImageFile(test.image, folder.File(test.name).c_str(), 0, true), 0)
            << test.name;
        EXPECT_EQ(Message(), test.text) << test.name;
    }
    EXPECT_EQ(SaveImageFile(image.get(), nullptr, 0, true), 0);
    EXPECT_EQ(Message(), "SaveImageFile() failed (filename=NULL) !");
    EXPECT_TRUE(Entries(folder.path()).empty());
}

// Every allocation failing in turn: a refusal with the out-of-memory text, no file,
// nothing leaked; and the save succeeds once allocations do. With the thread's
// save text, PNG and GIF files collect in memory and get the text before they are
// written.
TEST(SaveImageFile, EveryAllocationFailureIsReported) {
    ScratchFolder folder;
    const ImagePtr image = MakePicture(40, 30);
    const auto sweep = [&](const std::string& name) {
        const std::string path = folder.File(name);
        bool saved = false;
        for (long successes = 0; successes < 100000 && !saved; ++successes) {
            const long live = imagelib::LiveAllocations();
            {
                const AllocationFailures failures(successes);
                saved = SaveImageFile(image.get(), path.c_str(), 0, true) == -1;
            }
            if (!saved) {
                EXPECT_EQ(Message(), "SaveImageFile() failed out of memory !") << name << successes;
                EXPECT_FALSE(std::filesystem::exists(path)) << name;
            }
            EXPECT_EQ(imagelib::LiveAllocations(), live) << name << successes;
        }
        EXPECT_TRUE(saved) << name;
    };
    for (const char* extension : {
             ".png", ".tga", ".gif", ".ico",
#if IMAGELIB_WITH_TIFF
                 ".tif",
#endif
#if IMAGELIB_WITH_QOI
                 ".qoi",
#endif
#if IMAGELIB_WITH_JXL
                 ".jxl",
#endif
#if IMAGELIB_FAST_CODECS
                 ".jpg",
#endif
                 ".bmp"
         })
        sweep(std::string("a") + extension);
    const ImageText text{"Title", "Author", "", "", ""};
    ASSERT_EQ(SetImageSaveText(&text), 1);
    for (const char* extension : {".png", ".gif"}) sweep(std::string("text") + extension);
    ASSERT_EQ(SetImageSaveText(nullptr), 1);
}

}  // namespace
