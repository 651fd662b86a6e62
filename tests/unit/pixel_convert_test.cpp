// The row conversions against a per-pixel statement of each, at every width up
// to a few vector blocks (so that each vector form and its plain tail run), with
// guard bytes around every destination row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/core/pixel_convert.h"

namespace {

using imagelib::PackRGB565;

// The last row ends short of the buffer's end and the earlier ones border on slack, so a write
// past a row's width shows after each of them.
constexpr int32_t kHeight = 3;
constexpr uint8_t kGuard = 0xA5;

// Source rows of 4-byte pixels, every byte distinct within a row, at a pitch with
// slack after each row.
std::vector<uint8_t> SourceRows(int32_t pitch) {
    // The extra byte keeps the vector non-empty when the pitch is 0, as it is for the third plane
    // of the interleaving test at width 0, so data() still points at real storage.
    std::vector<uint8_t> rows(std::size_t(pitch) * kHeight + 1, 0);
    // 7 shares no factor with 256, so the values repeat only after 256 bytes and the four bytes of
    // a pixel always differ; a swapped or shifted channel therefore shows.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 + 3);
    return rows;
}

struct Conversion {
    const char* name;
    int32_t destBytes;  // per pixel
    // Arguments in the order the tests pass them: destination, source, destination pitch, source
    // pitch, width, height.
    std::function<void(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t)> convert;
    // The expected destination pixel for a source pixel.
    std::function<void(const uint8_t*, uint8_t*)> pixel;
};

const Conversion kConversions[] = {
    {"CopyRGBAToBGRA", 4, imagelib::CopyRGBAToBGRA,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3]; }},
    {"CopyBGRAToRGB", 3, imagelib::CopyBGRAToRGB,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[2], d[1] = s[1], d[2] = s[0]; }},
    {"CopyDroppingAlpha", 3, imagelib::CopyDroppingAlpha,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }},
    {"PackBGRAToRGB565", 2, imagelib::PackBGRAToRGB565,
     [](const uint8_t* s, uint8_t* d) {
         // Copied with memcpy because the odd destination pitch (2 * width + 5) puts every second
         // row at an odd offset, where a uint16_t store would be misaligned.
         const uint16_t word = PackRGB565(s[2], s[1], s[0]);
         std::memcpy(d, &word, 2);
     }},
};

TEST(PixelConvert, EveryWidthWritesExactlyItsPixels) {
    for (const Conversion& c : kConversions) {
        for (int32_t width = 0; width <= 70; ++width) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            // The two pitches differ so that mixing them up fails: at width 3 with 3-byte pixels
            // the source pitch is 24 and the destination pitch 14.
            const int32_t sourcePitch = width * 4 + 12, destPitch = width * c.destBytes + 5;
            const std::vector<uint8_t> source = SourceRows(sourcePitch);
            std::vector<uint8_t> dest(std::size_t(destPitch) * kHeight + 8, kGuard);
            // Starting from the guarded buffer makes one comparison cover both the converted
            // pixels and each byte that must stay 0xA5.
            std::vector<uint8_t> expected = dest;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < width; ++x)
                    c.pixel(&source[std::size_t(y) * sourcePitch + x * 4],
                            &expected[std::size_t(y) * destPitch + x * c.destBytes]);
            c.convert(dest.data(), source.data(), destPitch, sourcePitch, width, kHeight);
            ASSERT_EQ(dest, expected);
        }
    }
}

// Planes of their own pitches (alpha or none) into B, G, R, A rows.
TEST(PixelConvert, InterleavesPlanesAtEveryWidth) {
    for (const bool withAlpha : {false, true}) {
        for (int32_t width = 0; width <= 70; ++width) {
            SCOPED_TRACE(std::string(withAlpha ? "alpha" : "opaque") + " width " +
                         std::to_string(width));
            // Four different pitches, the third without slack, so a plane read with another
            // plane's pitch goes wrong from the second row on.
            const int32_t pitches[4] = {width + 3, width + 17, width, width + 1};
            std::vector<std::vector<uint8_t>> samples;
            imagelib::ColourPlane planes[4];
            for (int p = 0; p < 4; ++p) {
                // When the outer vector grows it moves the inner ones, which keep their heap
                // buffers, so the pointers already stored in planes stay valid.
                samples.push_back(SourceRows(pitches[p]));
                // Each plane is offset by a further 61, so taking a sample from the wrong plane
                // changes the result.
                for (uint8_t& sample : samples.back()) sample = uint8_t(sample + 61 * p);
                planes[p] = {samples.back().data(), pitches[p]};
            }
            if (!withAlpha) planes[3] = {};
            const int32_t destPitch = width * 4 + 5;
            std::vector<uint8_t> dest(std::size_t(destPitch) * kHeight + 8, kGuard);
            std::vector<uint8_t> expected = dest;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    uint8_t* d = &expected[std::size_t(y) * destPitch + x * 4];
                    const auto at = [&](int p) {
                        return samples[p][std::size_t(y) * pitches[p] + x];
                    };
                    // Planes come in as R, G, B, A; without the fourth, alpha must be filled with
                    // 255.
                    d[0] = at(2), d[1] = at(1), d[2] = at(0), d[3] = withAlpha ? at(3) : 255;
                }
            imagelib::InterleavePlanesToBGRA(dest.data(), destPitch,
                                             {planes[0], planes[1], planes[2], planes[3]}, width,
                                             kHeight);
            ASSERT_EQ(dest, expected);
        }
    }
}

TEST(PixelConvert, SwapsRedAndBlueInPlace) {
    for (int32_t width : {1, 3, 4, 15, 16, 17, 33}) {
        const int32_t pitch = width * 4 + 16;
        std::vector<uint8_t> rows = SourceRows(pitch), expected = rows;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < width; ++x)
                std::swap(expected[std::size_t(y) * pitch + x * 4],
                          expected[std::size_t(y) * pitch + x * 4 + 2]);
        imagelib::SwapRedBlueInPlace(rows.data(), pitch, width, kHeight);
        EXPECT_EQ(rows, expected) << "width " << width;
    }
}

// Pixels moved up over themselves by shifts below, at and above a vector block, at
// every count up to a few blocks; the bytes after the moved pixels stay.
TEST(PixelConvert, ShiftsUpOverlappingPixelsWhileSwappingRedAndBlue) {
    // Shifts are in bytes. At 4, pixel 0 lands on source pixel 1, so a plain front-to-back copy
    // would destroy pixels before reading them; 35 and 50 are no multiples of 4, so targets
    // straddle two source pixels.
    for (std::size_t shift : {4, 16, 35, 48, 50, 64, 100}) {
        for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
            std::vector<uint8_t> bytes(pixels * 4 + shift + 8);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
            std::vector<uint8_t> expected = bytes;
            for (std::size_t i = 0; i < pixels; ++i) {
                // Reads the untouched input: bytes changes only in the call below, so overlap
                // cannot affect the expected values.
                const uint8_t* s = &bytes[i * 4];
                uint8_t* d = &expected[shift + i * 4];
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
            }
            imagelib::ShiftRGBAToBGRAUp(bytes.data() + shift, bytes.data(), pixels);
            ASSERT_EQ(bytes, expected) << "shift " << shift << ", " << pixels << " pixels";
        }
    }
}

TEST(PixelConvert, NothingHappensWithoutPixels) {
    std::vector<uint8_t> dest(64, kGuard);
    const std::vector<uint8_t> source(64, 1);
    for (const Conversion& c : kConversions) {
        c.convert(dest.data(), source.data(), 16, 16, 0, 2);
        c.convert(dest.data(), source.data(), 16, 16, 3, 0);
        // Negative sizes must count as empty too, not turn into huge unsigned counts.
        c.convert(dest.data(), source.data(), 16, 16, -1, -1);
    }
    EXPECT_EQ(dest, std::vector<uint8_t>(64, kGuard));
}

}  // namespace

// CMYK as JPEG files store it (Adobe's inverted inks): each colour is its ink
// times black over 255, rounded to nearest; worked by hand, not by the code.
TEST(PixelConvert, CmykToBgraAgainstValuesWorkedByHand) {
    const struct {
        uint8_t cmyk[4];
        uint8_t bgra[4];
    } kCases[] = {
        {{255, 255, 255, 255}, {255, 255, 255, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 255}},
        {{128, 64, 200, 255}, {200, 64, 128, 255}},
        {{200, 100, 50, 128}, {25, 50, 100, 255}},  // 100.39, 50.20, 25.10
        {{1, 254, 127, 254}, {127, 253, 1, 255}},   // 0.996, 253.004, 126.502
        {{255, 255, 255, 0}, {0, 0, 0, 255}},
    };
    std::vector<uint8_t> rows;
    for (const auto& c : kCases) rows.insert(rows.end(), c.cmyk, c.cmyk + 4);
    const int32_t width = int32_t(std::size(kCases));
    imagelib::CmykToBGRAInPlace(rows.data(), width * 4, width, 1);
    for (int32_t x = 0; x < width; ++x)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[std::size_t(x) * 4 + i], kCases[x].bgra[i]) << x;
}
