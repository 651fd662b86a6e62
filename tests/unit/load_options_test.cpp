// The loads with options: orientation against Pillow's exif_transpose on pictures
// exiftool and avifenc turned, boxes against Pillow's box filter, damaged data
// refused, and the options' edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/box_reduce.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/orient_pixels.h"
#include "imagelib/imagelib.h"
#include "support/files.h"
#include "support/format_fixtures.h"
#include "support/heap_watch.h"

namespace {

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using Image = std::unique_ptr<ImageHeader, ImageDeleter>;

std::string Fixture(const std::string& name) {
    return std::string(IMAGELIB_LOAD_OPTION_FIXTURES) + "/" + name;
}

std::vector<std::vector<std::string>> Table(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(Fixture(name));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string Message() {
    const char* text = GetLastImageMessage();
    return text != nullptr ? text : "(null)";
}

// The largest difference of a channel; -1 when the sizes differ.
int MaxDifference(const ImageHeader* a, const ImageHeader* b) {
    if (a->width != b->width || a->height != b->height) return -1;
    int worst = 0;
    for (int32_t y = 0; y < a->height; ++y) {
        const auto* p = reinterpret_cast<const uint8_t*>(a) + 32 + std::size_t(y) * a->pitch;
        const auto* q = reinterpret_cast<const uint8_t*>(b) + 32 + std::size_t(y) * b->pitch;
        for (int32_t i = 0; i < a->width * 4; ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    return worst;
}

// Peak signal to noise ratio in dB over every channel; 99 for equal pictures.
double Psnr(const ImageHeader* a, const ImageHeader* b) {
    double sum = 0;
    for (int32_t y = 0; y < a->height; ++y) {
        const auto* p = reinterpret_cast<const uint8_t*>(a) + 32 + std::size_t(y) * a->pitch;
        const auto* q = reinterpret_cast<const uint8_t*>(b) + 32 + std::size_t(y) * b->pitch;
        for (int32_t i = 0; i < a->width * 4; ++i) sum += double(p[i] - q[i]) * (p[i] - q[i]);
    }
    const double mean = sum / (double(a->width) * a->height * 4);
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

TEST(LoadOptions, FitInBoxKeepsTheShapeAndNeverEnlarges) {
    struct Case {
        int32_t w, h, maxW, maxH, wantW, wantH;
    };
    const Case cases[] = {
        {300, 200, 100, 100, 100, 67},    {300, 200, 0, 37, 56, 37},     {300, 200, 64, 0, 64, 43},
        {300, 200, 1000, 1000, 300, 200}, {300, 200, 0, 0, 300, 200},    {1000, 1, 10, 10, 10, 1},
        {1, 1000, 10, 10, 1, 10},         {200, 300, 100, 100, 67, 100}, {3, 2, 2, 2, 2, 1},
    };
    for (const Case& c : cases) {
        const imagelib::BoxSize size = imagelib::FitInBox(c.w, c.h, c.maxW, c.maxH);
        EXPECT_EQ(size.width, c.wantW) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(size.height, c.wantH) << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH;
    }
}

// Rows placed upright band by band, as a decoder gives them (bands of any height,
// rows top down or, with a negative pitch, bottom up), against the whole picture
// turned at once: every orientation, sizes off the 8 × 8 blocks.
TEST(LoadOptions, BandsPlacedUprightAsTheWholePictureTurned) {
    using imagelib::ImagePixels;
    for (const auto& [w, h] : {std::pair{37, 301}, std::pair{301, 37}, std::pair{64, 40}})
        for (int32_t orientation = 1; orientation <= 8; ++orientation) {
            ImageHeader* stored = imagelib::AllocateImageBlock(w, h, 4);
            ImageHeader* whole = imagelib::AllocateImageBlock(w, h, 4);
            ASSERT_TRUE(stored != nullptr && whole != nullptr);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t value = uint32_t(y) << 16 | uint32_t(x);
                    std::memcpy(ImagePixels(stored) + y * stored->pitch + 4 * x, &value, 4);
                    std::memcpy(ImagePixels(whole) + y * whole->pitch + 4 * x, &value, 4);
                }
            ASSERT_TRUE(imagelib::OrientImage(whole, orientation));
            for (const int32_t bandHeight : {1, 5, 16, 128})
                for (const bool bottomUp : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << w << "x" << h << " orientation " << orientation << " bands "
                                 << bandHeight << (bottomUp ? " up" : ""));
                    const bool swap = imagelib::SwapsSides(orientation);
                    ImageHeader* upright =
                        imagelib::AllocateImageBlock(swap ? h : w, swap ? w : h, 4);
                    ASSERT_NE(upright, nullptr);
                    std::vector<uint8_t> band(std::size_t(stored->pitch) * bandHeight);
                    for (int32_t first = 0; first < h; first += bandHeight) {
                        const int32_t count = std::min(bandHeight, h - first);
                        // The band's rows in memory: down the picture, or up it.
                        for (int32_t i = 0; i < count; ++i)
                            std::memcpy(
                                &band[std::size_t(bottomUp ? count - 1 - i : i) * stored->pitch],
                                ImagePixels(stored) + (first + i) * stored->pitch,
                                std::size_t(w) * 4);
                        const std::ptrdiff_t pitch = bottomUp ? -stored->pitch : stored->pitch;
                        const uint8_t* rows =
                            bottomUp ? &band[std::size_t(count - 1) * stored->pitch] : band.data();
                        imagelib::PlaceRowsUpright({rows, pitch, first, count}, w, h, orientation,
                                                   upright);
                    }
                    EXPECT_EQ(MaxDifference(upright, whole), 0);
                    imagelib::ReleaseImageBlock(upright);
                }
            imagelib::ReleaseImageBlock(stored);
            imagelib::ReleaseImageBlock(whole);
        }
}

// Every case of the manifest: the load with its options against Pillow's pixels,
// the orientation query, and the memory load giving the file load's pixels.
TEST(LoadOptions, MatchPillowOnIndependentFixtures) {
    const auto rows = Table("manifest.tsv");
    ASSERT_GE(rows.size(), 30u);  // fewer in a build without the codec libraries
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 8u);
        const std::string file = Fixture(row[0]);
        SCOPED_TRACE(row[0] + " box " + row[3] + "x" + row[4]);
        const ImageLoadOptions options{uint32_t(std::stoul(row[2])), std::stoi(row[3]),
                                       std::stoi(row[4])};
        const Image loaded(LoadRGBAFileWith(file.c_str(), &options));
        ASSERT_TRUE(loaded) << Message();
        const Image expected(LoadRGBAFile(Fixture(row[1]).c_str()));
        ASSERT_TRUE(expected);
        EXPECT_EQ(loaded->width, expected->width);
        EXPECT_EQ(loaded->height, expected->height);
        ASSERT_EQ(MaxDifference(loaded.get(), expected.get()) < 0, false);
        EXPECT_LE(MaxDifference(loaded.get(), expected.get()), std::stoi(row[6]));
        EXPECT_GE(Psnr(loaded.get(), expected.get()), std::stod(row[7]));
        EXPECT_EQ(GetImageFileOrientation(file.c_str()), std::stoi(row[5]));

        const std::vector<uint8_t> bytes = test_support::ReadFile(file);
        const Image fromMemory(LoadRGBAMemoryWith(bytes.data(), int32_t(bytes.size()), &options));
        ASSERT_TRUE(fromMemory);
        EXPECT_EQ(MaxDifference(fromMemory.get(), loaded.get()), 0);
        EXPECT_EQ(GetImageMemoryOrientation(bytes.data(), int32_t(bytes.size())),
                  std::stoi(row[5]));
    }
}

bool EndsWith(const std::string& name, const std::string& end) {
    return name.size() >= end.size() &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// Boxes that reduce by whole and by fractional factors, one side or both, to a
// single pixel, and not at all.
std::vector<std::pair<int32_t, int32_t>> BoxesFor(int32_t width, int32_t height) {
    return {{1, 1},
            {std::max(1, width * 2 / 3), 0},
            {0, std::max(1, (height + 1) / 3)},
            {std::max(1, width / 2), std::max(1, height / 2)},
            {width - 1 > 0 ? width - 1 : 1, height},
            {width + 5, height + 5}};
}

void ExpectBoxLoadsReduceThePlainLoad(const std::string& file) {
    const Image plain(LoadRGBAFile(file.c_str()));
    if (!plain) return;  // a format this build leaves out, or a fixture it refuses
    for (const auto& [maxWidth, maxHeight] : BoxesFor(plain->width, plain->height)) {
        SCOPED_TRACE(file + " box " + std::to_string(maxWidth) + "x" + std::to_string(maxHeight));
        const ImageLoadOptions box{0, maxWidth, maxHeight};
        const Image loaded(LoadRGBAFileWith(file.c_str(), &box));
        ASSERT_TRUE(loaded) << Message();
        const imagelib::BoxSize size =
            imagelib::FitInBox(plain->width, plain->height, maxWidth, maxHeight);
        if (size.width == plain->width && size.height == plain->height) {
            EXPECT_EQ(MaxDifference(loaded.get(), plain.get()), 0);
            continue;
        }
        const Image expected(imagelib::ReduceImage(plain.get(), size));
        ASSERT_TRUE(expected);
        EXPECT_EQ(MaxDifference(loaded.get(), expected.get()), 0);
    }
}

// Rows reduced as they come give the plain load reduced whole, exactly: every
// fixture of every format whose reader decodes at full size (JPEG, WebP, SVG and
// HEIF decode smaller themselves), the PngSuite's and the BMP set's among them.
TEST(LoadOptions, BoxLoadsEqualThePlainLoadReduced) {
    std::vector<std::string> files = test_support::LoadableFixtureFiles();
    for (const auto& row : Table("bands.tsv")) files.push_back(Fixture(row[0]));
    // Every BMP layout, run-length codes with deltas and files cut short among them.
    const std::string bmpIco = IMAGELIB_BMP_ICO_FIXTURES;
    for (const auto& row : test_support::ReadTable(bmpIco + "/manifest.tsv"))
        files.push_back(bmpIco + "/" + row[0]);
    for (const std::string& file : files) {
        bool scaled = false;
        for (const char* end : {".jpg", ".jpeg", ".webp", ".svg", ".heic", ".heif"})
            scaled = scaled || EndsWith(file, end);
        if (!scaled) ExpectBoxLoadsReduceThePlainLoad(file);
    }
}

// Data that breaks after rows have gone out in bands: the load starts over whole
// and gives the plain load's verdict.
TEST(LoadOptions, BoxLoadsOfDataBrokenMidwayRefuseAsThePlainLoad) {
    const auto rows = Table("bands_broken.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        const std::string file = Fixture(row[0]);
        EXPECT_FALSE(Image(LoadRGBAFile(file.c_str())));
        const std::string plain = Message();
        const ImageLoadOptions box{0, 8, 8};
        EXPECT_FALSE(Image(LoadRGBAFileWith(file.c_str(), &box)));
        EXPECT_EQ(Message(), plain);
    }
}

bool RowsComeInBands(const std::string& file) {
    if (EndsWith(file, ".png")) return IMAGELIB_FAST_CODECS && IMAGELIB_WITH_ZLIB;
    if (EndsWith(file, ".qoi")) return IMAGELIB_WITH_QOI;
    return true;
}

// A box load of rows that come in order holds the result and a band of rows: its
// heap never reaches a quarter of the picture.
TEST(LoadOptions, BoxLoadsOfRowsInOrderNeverHoldThePicture) {
    heap_watch::Install();
    for (const auto& row : Table("bands.tsv")) {
        SCOPED_TRACE(row[0]);
        if (row[1] != "1" || !RowsComeInBands(row[0])) continue;
        const std::vector<uint8_t> bytes = test_support::ReadFile(Fixture(row[0]));
        const ImageLoadOptions box{0, 64, 64};
        imagelib::ReleaseKeptBlocks();
        heap_watch::Reset();
        const long long before = heap_watch::live.load();
        const Image loaded(LoadRGBAMemoryWith(bytes.data(), int32_t(bytes.size()), &box));
        ASSERT_TRUE(loaded) << Message();
        EXPECT_EQ(loaded->width, 64);
        EXPECT_LT(heap_watch::peak.load() - before, 600 * 400 * 4 / 4);
    }
}

// Pixels tagged with a profile come out as ImageCms (lcms2) converts them; the
// plain load still gives them as stored.
#if IMAGELIB_WITH_LCMS2
TEST(LoadOptions, ConvertEmbeddedProfilesAsImageCmsDoes) {
    const auto rows = Table("colour.tsv");
    ASSERT_GT(rows.size(), 8u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        SCOPED_TRACE(row[0]);
        const std::string file = Fixture(row[0]);
        const ImageLoadOptions srgb{kLoadConvertToSrgb, 0, 0};
        const Image converted(LoadRGBAFileWith(file.c_str(), &srgb));
        ASSERT_TRUE(converted) << Message();
        const Image expected(LoadRGBAFile(Fixture(row[1]).c_str()));
        ASSERT_TRUE(expected);
        ASSERT_GE(MaxDifference(converted.get(), expected.get()), 0);
        EXPECT_LE(MaxDifference(converted.get(), expected.get()), std::stoi(row[2]));
        EXPECT_GE(Psnr(converted.get(), expected.get()), std::stod(row[3]));
        const Image plain(LoadRGBAFile(file.c_str()));
        ASSERT_TRUE(plain);
        if (std::stoi(row[2]) > 0) {
            EXPECT_LT(Psnr(plain.get(), expected.get()), 35);
        }
    }
}

// A profile whose conversion to sRGB has coefficients so large that the sums of
// 16-bit products overflowed an int (found by fuzz_load_options; the sanitizer
// build shows it stays out of reach): converted another way, as a load.
TEST(LoadOptions, ProfileOfHugeCoefficientsConverts) {
    const std::string file =
        std::string(IMAGELIB_SOURCE_DIR) + "/tests/regressions/jpeg_icc_matrix_overflowing_int.jpg";
    const ImageLoadOptions srgb{kLoadConvertToSrgb, 0, 0};
    EXPECT_TRUE(Image(LoadRGBAFileWith(file.c_str(), &srgb))) << Message();
}

// Threads converting pictures of several profiles at once share the cache of
// transforms: each gets what a load on its own gets.
TEST(LoadOptions, ThreadsShareTheConversions) {
    const char* names[] = {"AdobeRGB1998.png", "ProPhotoRGB.png", "cmyk.jpg", "linear.png",
                           "AdobeRGB1998_alpha.png"};
    const ImageLoadOptions options{kLoadConvertToSrgb | kLoadApplyOrientation, 40, 40};
    std::vector<Image> alone;
    for (const char* name : names) {
        alone.emplace_back(LoadRGBAFileWith(Fixture(name).c_str(), &options));
        ASSERT_TRUE(alone.back()) << name;
    }
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                const std::size_t i = std::size_t(t + round) % std::size(names);
                const Image loaded(LoadRGBAFileWith(Fixture(names[i]).c_str(), &options));
                if (!loaded || MaxDifference(loaded.get(), alone[i].get()) != 0) ++mismatches;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
#endif

TEST(LoadOptions, RefuseDamagedDataThePlainLoadPatches) {
    const auto rows = Table("damaged.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        if (!IMAGELIB_FAST_CODECS && row[3] == "fast") continue;  // stb does not say
        const bool patched = IMAGELIB_FAST_CODECS || row[3] == "every";
        const std::string file = Fixture(row[0]);
        const Image plain(LoadRGBAFile(file.c_str()));
        EXPECT_EQ(bool(plain), patched) << Message();
        const ImageLoadOptions refuse{kLoadRefuseDamaged, 0, 0};
        EXPECT_FALSE(Image(LoadRGBAFileWith(file.c_str(), &refuse)));
        EXPECT_EQ(Message(), row[2]);
        // The other options leave the tolerance as it is.
        const ImageLoadOptions box{kLoadApplyOrientation, 50, 50};
        EXPECT_EQ(bool(Image(LoadRGBAFileWith(file.c_str(), &box))), patched) << Message();
    }
}

TEST(LoadOptions, NoOptionsGiveThePlainLoad) {
    const std::string file = Fixture("turned6.png");
    const Image plain(LoadRGBAFile(file.c_str()));
    ASSERT_TRUE(plain);
    const ImageLoadOptions zero{0, 0, 0};
    for (const ImageLoadOptions* options : {static_cast<const ImageLoadOptions*>(nullptr), &zero}) {
        const Image loaded(LoadRGBAFileWith(file.c_str(), options));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(MaxDifference(loaded.get(), plain.get()), 0);
        EXPECT_EQ(Message(), "LoadRGBAFile() initialized");
    }
}

TEST(LoadOptions, RefusalsKeepThePlainLoadsTexts) {
    const ImageLoadOptions upright{kLoadApplyOrientation, 0, 0};
    const ImageLoadOptions negative{0, -1, 10};
    const char bytes[16] = "not a picture!!";
    EXPECT_FALSE(Image(LoadRGBAFileWith(nullptr, &upright)));
    EXPECT_EQ(Message(), "LoadRGBAFile() failed no filename !");
    EXPECT_FALSE(Image(LoadRGBAFileWith("no such file.png", &upright)));
    EXPECT_EQ(Message(), "Unable to open file");
    EXPECT_FALSE(Image(LoadRGBAMemoryWith(nullptr, 100, &upright)));
    EXPECT_EQ(Message(), "LoadRGBAMemory() failed no buffer=NULL !");
    EXPECT_FALSE(Image(LoadRGBAMemoryWith(bytes, 5, &upright)));
    EXPECT_EQ(Message(), "LoadRGBAMemory() failed wrong buffersize !");
    EXPECT_FALSE(Image(LoadRGBAFileWith(Fixture("photo.png").c_str(), &negative)));
    EXPECT_EQ(Message(), "Bad load options: negative box size");
    EXPECT_EQ(GetImageFileOrientation(nullptr), 1);
    EXPECT_EQ(GetImageFileOrientation("no such file.jpg"), 1);
    EXPECT_EQ(GetImageMemoryOrientation(bytes, 15), 1);
}

// EXIF that lies: a count, an offset or a value out of range gives 1, never a fault.
TEST(LoadOptions, DamagedExifCountsAsUpright) {
    std::vector<uint8_t> jpeg = test_support::ReadFile(Fixture("turned6.jpg"));
    ASSERT_GT(jpeg.size(), 40u);
    const auto exif = std::search(jpeg.begin(), jpeg.end(), "Exif", "Exif" + 4) - jpeg.begin();
    ASSERT_LT(std::size_t(exif), jpeg.size());
    const std::size_t tiff = std::size_t(exif) + 6;
    struct Spoil {
        std::size_t at;
        std::vector<uint8_t> bytes;
    };
    const Spoil spoils[] = {
        {tiff + 4, {0x7F, 0xFF, 0xFF, 0xF0}},  // IFD0 far beyond the block
        {tiff + 2, {0x00, 0x2B}},              // not 42
        {tiff, {'X', 'X'}},                    // no byte order
    };
    // The Orientation entry's value: 9.
    const uint8_t entry[] = {0x01, 0x12, 0x00, 0x03};
    const auto at = std::search(jpeg.begin() + std::ptrdiff_t(tiff), jpeg.end(), entry, entry + 4);
    ASSERT_NE(at, jpeg.end());
    std::vector<Spoil> all(std::begin(spoils), std::end(spoils));
    all.push_back({std::size_t(at - jpeg.begin()) + 8, {0x00, 0x09}});
    for (const Spoil& spoil : all) {
        std::vector<uint8_t> bytes = jpeg;
        std::copy(spoil.bytes.begin(), spoil.bytes.end(), bytes.begin() + std::ptrdiff_t(spoil.at));
        EXPECT_EQ(GetImageMemoryOrientation(bytes.data(), int32_t(bytes.size())), 1) << spoil.at;
        const ImageLoadOptions upright{kLoadApplyOrientation, 0, 0};
        const Image loaded(LoadRGBAMemoryWith(bytes.data(), int32_t(bytes.size()), &upright));
        ASSERT_TRUE(loaded) << Message();
        EXPECT_EQ(loaded->width, 24);
    }
}

}  // namespace
