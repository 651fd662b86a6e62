#pragma once
// PNG encoding into memory: the one place that picks the encoder.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imagelib/encode/row_source.h"

namespace imagelib {

// Frees an encoded PNG (it comes from the encoder's own tracked blocks).
void ReleaseEncodedPNG(uint8_t* bytes);

struct EncodedPNGDeleter {
    void operator()(uint8_t* bytes) const { ReleaseEncodedPNG(bytes); }
};
using EncodedPNGBytes = std::unique_ptr<uint8_t, EncodedPNGDeleter>;

struct EncodedPNG {
    EncodedPNGBytes bytes;  // null: the encoder ran out of memory
    std::size_t size = 0;
};

// The largest (width × channels + 1) × height, the filtered image data, that the
// encoder takes: its sizes are int, and its compressed output (up to 9/8 of the
// input) grows by doubling, so everything stays far below INT_MAX.
constexpr int64_t kMaxPNGFilteredBytes = int64_t{1} << 29;

// Whether the picture is within kMaxPNGFilteredBytes (which also keeps the sizes
// from overflowing on any target).
constexpr bool FitsThePNGEncoder(int32_t width, int32_t height, int32_t channels) {
    const int64_t filteredRow = int64_t{width} * channels + 1;
    return filteredRow <= kMaxPNGFilteredBytes && height <= kMaxPNGFilteredBytes / filteredRow;
}

// Encodes tightly packed rows of 8-bit samples (channels 1 to 4: grey, grey + alpha,
// RGB, RGBA). The caller keeps (width × channels + 1) × height within
// kMaxPNGFilteredBytes. Every block the encoder takes comes from the library's
// allocator; when one is refused, all of them are released and the result is null.
// `effort` runs from 0 (fastest) to 9 (smallest) as zlib's levels do; the build
// without zlib has one effort.
constexpr int32_t kPNGDefaultEffort = 6;
EncodedPNG EncodePNG(const uint8_t* rows, int32_t width, int32_t height, int32_t channels,
                     int32_t effort = kPNGDefaultEffort);

// EncodePNG on rows read from a source as the encoder needs them, from several
// threads at once, so that no copy of the whole picture is needed.
EncodedPNG EncodePNG(const encode::RowSource& rows, int32_t effort = kPNGDefaultEffort);

// A save's quality as an effort: its tens digit, 0 (0-9: fastest) to 9 (90-100:
// smallest); 0 or below: the default.
constexpr int32_t PngEffort(int32_t quality) {
    return quality <= 0 ? kPNGDefaultEffort : quality / 10 < 9 ? quality / 10 : 9;
}

}  // namespace imagelib
