// The JPEG reader's decode through libjpeg-turbo: TurboJPEG's own pixels for
// every sampling, baseline and progressive, CMYK and YCCK, whether a progressive
// file's coefficients sit in the room behind the rows (the loader's target) or in
// a block of their own (a target without room); the room given back after the
// load (all but an eighth of the rows); damaged files that still give a picture
// give one without stray bytes; and a decode of bytes no info() accepted just
// before makes every check a load makes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "imagelib/core/pixel_convert.h"
#include "imagelib/imagelib.h"
#include "support/reader_test_support.h"
#include "support/sanitized_heap.h"

namespace {

using reader_test::Data;
using reader_test::PictureTarget;
using reader_test::View;

// A picture with edges and noise, so that every coefficient band has something.
Data Pattern(int width, int height, int channels) {
    std::mt19937 random(unsigned(width * 7 + height));
    Data pixels(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(std::size_t(y) * width + x) * channels + c] =
                    uint8_t(((x * (c + 1) + y * 3) & 0xFF) ^ (random() & 0x1F));
    return pixels;
}

struct JpegCase {
    const char* name;
    int width, height;
    int sampling;  // TJSAMP_*
    bool progressive;
    bool cmyk;
    int keptPercent = 100;  // of the file: a cut progressive one is decoded with block
                            // smoothing, which reads the coefficients around each row
};

void PrintTo(const JpegCase& c, std::ostream* out) {
    *out << c.name;
}

Data Compress(const JpegCase& c) {
    const int channels = c.cmyk ? 4 : 3;
    const Data pixels = Pattern(c.width, c.height, channels);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int flags = c.progressive ? TJFLAG_PROGRESSIVE : 0;
    EXPECT_EQ(tjCompress2(handle, pixels.data(), c.width, 0, c.height,
                          c.cmyk ? TJPF_CMYK : TJPF_RGB, &jpeg, &size, c.sampling, 90, flags),
              0)
        << tjGetErrorStr2(handle);
    Data bytes(jpeg, jpeg + size * unsigned(c.keptPercent) / 100);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// A CMYK frame without transform, which TurboJPEG does not write (it writes
// YCCK): through libjpeg, whose defaults keep CMYK and add the Adobe marker.
Data CompressPlainCmyk(int width, int height) {
    const Data pixels = Pattern(width, height, 4);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &jpeg, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<uint8_t*>(pixels.data()) + std::size_t(cinfo.next_scanline) * width * 4;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Data bytes(jpeg, jpeg + size);
    std::free(jpeg);
    return bytes;
}

int TurboJpegColourspace(const Data& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sampling = 0, colourspace = -1;
    EXPECT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &sampling,
                                  &colourspace),
              0);
    tjDestroy(handle);
    return colourspace;
}

// TurboJPEG's decode, as B, G, R, A rows packed (CMYK turned into colours as the
// reader does); a warning (the file cut short) still gives the picture.
Data TurboJpegPixels(const Data& jpeg, const JpegCase& c) {
    tjhandle handle = tjInitDecompress();
    Data rows(std::size_t(c.width) * c.height * 4);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rows.data(), c.width, 0, c.height,
                      c.cmyk ? TJPF_CMYK : TJPF_BGRA, 0) != 0) {
        EXPECT_EQ(tjGetErrorCode(handle), TJERR_WARNING) << tjGetErrorStr2(handle);
    }
    tjDestroy(handle);
    if (c.cmyk) imagelib::CmykToBGRAInPlace(rows.data(), c.width * 4, c.width, c.height);
    return rows;
}

Data ImageRows(const ImageHeader* image) {
    Data rows;
    const uint8_t* row = imagelib::ImagePixels(image);
    for (int32_t y = 0; y < image->height; ++y, row += image->pitch)
        rows.insert(rows.end(), row, row + std::size_t(image->width) * 4);
    return rows;
}

// Through the reader into rows of a vector: no room behind them.
Data WithoutRoom(const Data& jpeg, PictureTarget& target) {
    const imagelib::decode::Reader* reader = imagelib::decode::FindReader(View(jpeg));
    EXPECT_STREQ(reader->name, "jpeg");
    EXPECT_EQ(Decode(*reader, View(jpeg), target).status, reader_test::ReadStatus::Decoded);
    EXPECT_TRUE(target.PaddingIntact());
    Data rows;
    for (int32_t y = 0; y < target.height; ++y)
        rows.insert(rows.end(), target.At(0, y), target.At(0, y) + std::size_t(target.width) * 4);
    return rows;
}

class JpegRowsTest : public testing::TestWithParam<JpegCase> {};

TEST_P(JpegRowsTest, GivesTurboJpegsPixelsWithAndWithoutRoom) {
    const JpegCase c = GetParam();
    const Data jpeg = Compress(c);
    const Data want = TurboJpegPixels(jpeg, c);

    ImageHeader* image = LoadRGBAMemory(jpeg.data(), int32_t(jpeg.size()));
    ASSERT_NE(image, nullptr) << GetLastImageMessage();
    EXPECT_EQ(ImageRows(image), want);
    // The room the coefficients had is given back, but for an eighth of the rows.
    const std::size_t rows = std::size_t(image->pitch) * image->height;
    EXPECT_LE(malloc_usable_size(*(reinterpret_cast<void**>(image) - 1)),
              rows + rows / 8 + imagelib::kImageBlockExtra + 4096);
    DestroyImage(image);

    PictureTarget target;
    EXPECT_EQ(WithoutRoom(jpeg, target), want);
    EXPECT_EQ(target.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Samplings, JpegRowsTest,
    testing::Values(JpegCase{"baseline_420", 301, 203, TJSAMP_420, false, false},
                    JpegCase{"progressive_444", 301, 203, TJSAMP_444, true, false},
                    JpegCase{"progressive_422", 257, 129, TJSAMP_422, true, false},
                    JpegCase{"progressive_420", 301, 203, TJSAMP_420, true, false},
                    JpegCase{"progressive_440", 97, 301, TJSAMP_440, true, false},
                    JpegCase{"progressive_grey", 130, 77, TJSAMP_GRAY, true, false},
                    JpegCase{"progressive_cmyk", 123, 91, TJSAMP_444, true, true},
                    JpegCase{"progressive_one_pixel", 1, 1, TJSAMP_444, true, false},
                    JpegCase{"progressive_tall_444", 3, 700, TJSAMP_444, true, false},
                    JpegCase{"progressive_wide_420", 900, 5, TJSAMP_420, true, false},
                    JpegCase{"cut_progressive_444", 301, 203, TJSAMP_444, true, false, 40},
                    JpegCase{"cut_progressive_420", 301, 203, TJSAMP_420, true, false, 70},
                    JpegCase{"cut_progressive_cmyk", 123, 91, TJSAMP_444, true, true, 50}),
    [](const testing::TestParamInfo<JpegCase>& param) { return std::string(param.param.name); });

#if defined(__GLIBC__) && !IMAGELIB_TEST_SANITIZED_HEAP
// A progressive picture whose coefficients took more room than an eighth of its
// rows keeps the block's size (its room's pages handed back), so that the thread
// keeps the block and the picture's next load decodes in it again.
TEST(JpegRows, ProgressivePictureLoadedAgainFindsItsBlock) {
    if (const char* keep = std::getenv("IMAGELIB_KEEP_BLOCKS"); keep && std::strcmp(keep, "0") == 0)
        GTEST_SKIP() << "no block kept with IMAGELIB_KEEP_BLOCKS=0";
    const Data jpeg = Compress({"large", 900, 700, TJSAMP_444, true, false});
    const void* blocks[2] = {};
    for (const void*& block : blocks) {
        ImageHeader* image = LoadRGBAMemory(jpeg.data(), int32_t(jpeg.size()));
        ASSERT_NE(image, nullptr) << GetLastImageMessage();
        block = *(reinterpret_cast<void**>(image) - 1);
        DestroyImage(image);
    }
    EXPECT_EQ(blocks[1], blocks[0]);
    ReleaseImageMemory();
}
#endif

// Both four-component frames are turned into colours, told apart as TurboJPEG
// tells them: TurboJPEG's own CMYK files are YCCK, libjpeg's plain CMYK.
TEST(JpegRows, CmykAndYcckFramesGiveTurboJpegsPixels) {
    const JpegCase ycck{"ycck", 123, 91, TJSAMP_444, false, true};
    const Data jpegs[] = {Compress(ycck), CompressPlainCmyk(ycck.width, ycck.height)};
    EXPECT_EQ(TurboJpegColourspace(jpegs[0]), TJCS_YCCK);
    EXPECT_EQ(TurboJpegColourspace(jpegs[1]), TJCS_CMYK);
    for (const Data& jpeg : jpegs) {
        const Data want = TurboJpegPixels(jpeg, ycck);
        ImageHeader* image = LoadRGBAMemory(jpeg.data(), int32_t(jpeg.size()));
        ASSERT_NE(image, nullptr) << GetLastImageMessage();
        EXPECT_EQ(ImageRows(image), want);
        DestroyImage(image);
        PictureTarget target;
        EXPECT_EQ(WithoutRoom(jpeg, target), want);
    }
}

// The frame's first component given other sampling factors (high nibble
// horizontal), and another component's too where `other` is not 0.
Data Resampled(Data jpeg, int first, int other = 0) {
    for (std::size_t at = 0; at + 16 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
            jpeg[at + 11] = uint8_t(first);
            if (other != 0) jpeg[at + 14] = uint8_t(other);
            break;
        }
    return jpeg;
}

// info() takes the size from the marker walk for the layouts TurboJPEG names and
// from TurboJPEG for the others: either way it gives what TurboJPEG's reading of
// the header gives, or refuses what TurboJPEG refuses.
TEST(JpegRows, InfoAgreesWithTurboJpegsHeaderForEveryLayout) {
    const Data colour = Compress({"colour", 37, 21, TJSAMP_444, false, false});
    const Data grey = Compress({"grey", 37, 21, TJSAMP_GRAY, false, false});
    std::vector<std::pair<std::string, Data>> inputs = {
        {"grey 2x2", Resampled(grey, 0x22)},
        {"luma 3x1", Resampled(colour, 0x31)},
        {"luma 1x4", Resampled(colour, 0x14)},
        {"chroma 2x2", Resampled(colour, 0x11, 0x22)},
        {"luma 0x1", Resampled(colour, 0x01)},
        {"luma 4x4 chroma 2x1", Resampled(colour, 0x44, 0x21)},
        {"ycck", Compress({"ycck", 37, 21, TJSAMP_420, false, true})},
        {"cmyk", CompressPlainCmyk(37, 21)}};
    for (const int sampling :
         {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY, TJSAMP_440, TJSAMP_411})
        for (const bool progressive : {false, true})
            inputs.push_back(
                {"TJSAMP " + std::to_string(sampling) + (progressive ? " progressive" : ""),
                 Compress({"", 37, 21, sampling, progressive, false})});
    for (const auto& [name, jpeg] : inputs) {
        SCOPED_TRACE(name);
        tjhandle handle = tjInitDecompress();
        int width = 0, height = 0, sampling = 0, colourspace = 0;
        const bool read = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height,
                                              &sampling, &colourspace) == 0 ||
                          tjGetErrorCode(handle) == TJERR_WARNING;
        tjDestroy(handle);
        imagelib::decode::PictureInfo info;
        const auto outcome = imagelib::decode::FindReader(View(jpeg))->info(View(jpeg), info);
        EXPECT_EQ(outcome.status == reader_test::ReadStatus::Decoded, read)
            << (outcome.text != nullptr ? outcome.text : "");
        if (!read) continue;
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.channels, colourspace == TJCS_GRAY ? 1 : 3);
    }
}

// A decode after info() decodes or refuses each input as a load does, with the
// load's text; given a size that is not its header's, it refuses and writes no row.
TEST(JpegRows, DecodeAfterInfoChecksAsALoadDoes) {
    const Data good = Compress({"good", 64, 48, TJSAMP_420, false, false});
    Data twelveBit = good;
    for (std::size_t at = 0; at + 4 < twelveBit.size(); ++at)
        if (twelveBit[at] == 0xFF && twelveBit[at + 1] == 0xC0) {
            twelveBit[at + 4] = 12;
            break;
        }
    std::vector<Data> inputs = {good,
                                twelveBit,
                                Data(good.begin(), good.begin() + 30),
                                {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0}};
    for (const char* file :
         {"jpeg_114_bytes_claiming_131m_pixels.jpg", "jpeg_bit_buffer_shifted_out_of_range.jpg",
          "jpeg_dc_predictor_overflow.jpg", "jpeg_huffman_table_over_256_codes.jpg",
          "jpeg_scan_with_undefined_huffman_table.jpg"})
        inputs.push_back(
            reader_test::ReadFile(std::string(IMAGELIB_SOURCE_DIR) + "/tests/regressions/" + file));
    for (const Data& input : inputs) {
        ASSERT_FALSE(input.empty());
        ImageHeader* image = LoadRGBAMemory(input.data(), int32_t(input.size()));
        const std::string loadText = image == nullptr ? GetLastImageMessage() : "";
        SCOPED_TRACE(std::to_string(input.size()) + " bytes");
        PictureTarget target;
        const reader_test::ReadOutcome outcome =
            Decode(*imagelib::decode::FindReader(View(input)), View(input), target);
        if (image != nullptr) {
            EXPECT_EQ(outcome.status, reader_test::ReadStatus::Decoded);
            EXPECT_EQ(target.width, image->width);
            EXPECT_EQ(target.height, image->height);
        } else {
            EXPECT_EQ(outcome.status, reader_test::ReadStatus::Refused);
            EXPECT_EQ(outcome.text != nullptr ? outcome.text : "", loadText);
        }
        DestroyImage(image);
    }
    PictureTarget target;
    const reader_test::ReadOutcome wrongSize =
        imagelib::decode::FindReader(View(good))->decode(View(good), {1, 1, 3}, target);
    EXPECT_EQ(wrongSize.status, reader_test::ReadStatus::Refused);
    EXPECT_EQ(target.width, 0);
}

// A scan broken off by a marker libjpeg does not know: a warning, then a fatal
// error before any row is out. The picture stands, as TurboJPEG reports it, with
// the rows cleared: no coefficient left over from the room in it.
TEST(JpegRows, ScanBrokenOffAfterAWarningGivesClearedRows) {
    const JpegCase c{"broken", 160, 120, TJSAMP_444, true, false};
    Data jpeg = Compress(c);
    jpeg.resize(jpeg.size() / 2);
    jpeg.insert(jpeg.end(), {0xFF, 0x08, 0x00, 0x04, 0x00, 0x00});
    const Data cleared(std::size_t(c.width) * c.height * 4, 0);

    ImageHeader* image = LoadRGBAMemory(jpeg.data(), int32_t(jpeg.size()));
    ASSERT_NE(image, nullptr) << GetLastImageMessage();
    EXPECT_EQ(ImageRows(image), cleared);
    DestroyImage(image);

    PictureTarget target;
    EXPECT_EQ(WithoutRoom(jpeg, target), cleared);
}

// The coefficients' own block, for a target without room, refused: reported, and
// nothing left allocated.
TEST(JpegRows, RefusedCoefficientBlockIsReported) {
    const Data jpeg = Compress({"refused", 200, 150, TJSAMP_444, true, false});
    const long live = imagelib::LiveAllocations();
    PictureTarget target;
    const imagelib::decode::Reader* reader = imagelib::decode::FindReader(View(jpeg));
    imagelib::FailAllocationsAfter(0);
    const reader_test::ReadOutcome outcome = Decode(*reader, View(jpeg), target);
    imagelib::FailAllocationsAfter(-1);
    EXPECT_EQ(outcome.status, reader_test::ReadStatus::Refused);
    EXPECT_STREQ(outcome.text, "Out of memory");
    EXPECT_EQ(imagelib::LiveAllocations(), live);
}

}  // namespace
