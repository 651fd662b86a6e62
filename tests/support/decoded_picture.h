/*
 * Runs a decode and keeps its result for a test to inspect. From hands the callable a Target that
 * writes straight into a new picture, stores the returned outcome, then swaps red and blue if the
 * decode succeeded. The free functions at the end differ only in the call they wrap.
 */
#pragma once
// A decode into packed R, G, B, A rows held by the test, through one reader or the
// dispatcher, with the outcome and its text.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/reader.h"
#include "reader_decode.h"

namespace test_support {

class DecodedPicture {
public:
    explicit operator bool() const {
        return outcome_.status == imagelib::decode::ReadStatus::Decoded;
    }
    // Rows have no padding, so pixel (x, y) starts at byte (y * Width() + x) * 4.
    const uint8_t* Pixels() const { return pixels_.data(); }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    imagelib::decode::ReadOutcome Outcome() const { return outcome_; }
    const char* Text() const { return outcome_.text; }
    // The pixels as a reader writes them: B, G, R, A.
    std::vector<uint8_t> BgraPixels() const {
        // Swapping a copy leaves the stored pixels in R, G, B, A order.
        std::vector<uint8_t> bgra = pixels_;
        SwapRedAndBlue(bgra);
        return bgra;
    }

    // Decodes with `read` (a reader's decode, or the dispatcher).
    template <typename Read>
    static DecodedPicture From(Read read) {
        DecodedPicture picture;
        Target target(picture);
        picture.outcome_ = read(target);
        // After any other status the size and pixels stay as the decode left them, in its own byte
        // order.
        if (picture) SwapRedAndBlue(picture.pixels_);
        return picture;
    }

private:
    class Target final : public imagelib::decode::ImageTarget {
    public:
        explicit Target(DecodedPicture& picture) : picture_(picture) {}
        uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t,
                              std::size_t*) override {
            picture_.width_ = width;
            picture_.height_ = height;
            // Each call discards earlier rows and zeroes the new ones. Widening before multiplying
            // matters: 30000 × 30000 × 4 exceeds int32_t.
            picture_.pixels_.assign(std::size_t(width) * std::size_t(height) * 4, 0);
            *pitch = width * 4;
            return picture_.pixels_.data();
        }

    private:
        DecodedPicture& picture_;
    };

    static void SwapRedAndBlue(std::vector<uint8_t>& pixels) {
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    }

    imagelib::decode::ReadOutcome outcome_;
    std::vector<uint8_t> pixels_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

inline DecodedPicture DecodeWith(const imagelib::decode::Reader& reader,
                                 std::span<const uint8_t> bytes) {
    // The parameter is auto because Target is private and cannot be named here.
    return DecodedPicture::From([&](auto& target) { return Decode(reader, bytes, target); });
}

inline DecodedPicture DecodeBytes(std::span<const uint8_t> bytes) {
    return DecodedPicture::From(
        [&](auto& target) { return imagelib::decode::DecodeInto(bytes, target); });
}

inline DecodedPicture DecodeFile(const char* fileName) {
    return DecodedPicture::From(
        [&](auto& target) { return imagelib::decode::DecodeFileInto(fileName, target); });
}

}  // namespace test_support
