// Every input the fuzzers found faulty, kept in tests/regressions/: each is refused
// as the table says (or loads, at its size), the same from memory and from its
// file. Under the sanitizer build they also show the faulty paths stay out of reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "support/files.h"

namespace {

struct Regression {
    const char* file;
    const char* finding;
    const char* refusal;  // null: it loads, at this size
    int32_t width = 0, height = 0;
    // Refused by stb_image alone, while TurboJPEG (the fast build's JPEG reader)
    // decodes it with a warning, at the size above.
    bool loadsThroughTurboJpeg = false;
};

const Regression kRegressions[] = {
    {"ppm_16_bit_samples.ppm", "16-bit samples converted as 8-bit: heap overrun",
     "PNM not supported: 16-bit"},
    {"ppm_width_overflowing_int.ppm", "header number overflowing an int: undefined", "Corrupt PNM"},
    {"jpeg_huffman_table_over_256_codes.jpg", "Huffman table of more than 256 codes: overrun",
     "Corrupt JPEG"},
    {"jpeg_scan_with_undefined_huffman_table.jpg", "scan decoded with an uncleared table: overrun",
     "Corrupt JPEG"},
    {"jpeg_dc_predictor_overflow.jpg", "DC predictor overflowing an int: undefined", "Corrupt JPEG",
     27160, 16, true},
    {"jpeg_bit_buffer_shifted_out_of_range.jpg", "bit buffer shifted by 32 or more: undefined",
     "Corrupt JPEG", 11, 9, true},
    {"jpeg_114_bytes_claiming_131m_pixels.jpg", "TurboJPEG read a frame the marker walk missed",
     "Corrupt image: file too short for its size"},
    {"psd_alpha_darker_than_its_matte.psd", "un-matting converted out of range: undefined",
     "PSD type not supported: alpha channel"},
    {"hdr_runs_end_early.hdr", "run-length data ending early: endless loop", "Corrupt HDR"},
    {"hdr_header_ended_by_a_zero_byte.hdr", "the same, after a header line of a zero byte",
     "Corrupt HDR"},
    {"gif_without_an_image.gif", "refused with an empty text", "Corrupt GIF"},
    {"bmp_top_down_height_beyond_the_limit.bmp", "negative (top-down) height passed the limit",
     "Image too large to decode"},
    // Its header is cut short, which the library's own BMP reader refuses first.
    {"bmp_40_bytes_claiming_99m_pixels.bmp", "40 bytes decoded as 99 million pixels",
     "Corrupt BMP"},
    // stb's PNG decoder (the build without codec libraries) copies the empty chunk
    // to a null pointer.
    {"png_empty_first_idat.png", "0 bytes copied to a null pointer: undefined", nullptr, 5, 5},
#if IMAGELIB_WITH_XPM
    {"xpm_colour_key_given_twice.xpm", "libXpm leaks the first of a key's two colours",
     "Corrupt XPM"},
    {"xpm_zero_byte_inside_a_colour_line.xpm", "the same, behind a zero byte libXpm stops at",
     "Corrupt XPM"},
    // libXpm starts at the first string, this reader after the "{": libXpm is
    // given only the strings this reader checked.
    {"xpm_brace_inside_a_colour_line.xpm", "the same, in a colour line only libXpm read", nullptr,
     1, 1},
#endif
};

std::string PathOf(const char* file) {
    return std::string(IMAGELIB_SOURCE_DIR) + "/tests/regressions/" + file;
}

void ExpectOutcome(const Regression& r, ImageHeader* image) {
    const char* message = GetLastImageMessage();
    ASSERT_NE(message, nullptr);
    if (r.refusal != nullptr && !(r.loadsThroughTurboJpeg && image != nullptr)) {
        EXPECT_EQ(image, nullptr);
        EXPECT_STREQ(message, r.refusal);
    } else {
        ASSERT_NE(image, nullptr) << message;
        EXPECT_EQ(image->width, r.width);
        EXPECT_EQ(image->height, r.height);
    }
    DestroyImage(image);
}

}  // namespace

TEST(FuzzRegressions, EachInputLoadsOrIsRefusedFromMemoryAndFile) {
    for (const Regression& r : kRegressions) {
        SCOPED_TRACE(std::string(r.file) + ": " + r.finding);
        const std::vector<uint8_t> bytes = test_support::ReadFile(PathOf(r.file));
        ASSERT_FALSE(bytes.empty());
        ExpectOutcome(r, LoadRGBAMemory(bytes.data(), int32_t(bytes.size())));
        ExpectOutcome(r, LoadRGBAFile(PathOf(r.file).c_str()));
    }
}
