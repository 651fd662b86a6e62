#pragma once
// PNG encoding into memory: the one place that picks the encoder.
#include <cstddef>
#include <cstdint>
#include <memory>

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

// Rows that the encoder asks for as it goes: `stage` writes `count` rows from row
// `first` on into dest, tightly packed. It may be called from several threads at
// once, for different rows, so that no copy of the whole picture is needed.
struct PNGRowSource {
    void (*stage)(const void* context, int32_t first, int32_t count, uint8_t* dest) = nullptr;
    const void* context = nullptr;
};

// EncodePNG on rows from a source.
EncodedPNG EncodePNG(const PNGRowSource& rows, int32_t width, int32_t height, int32_t channels,
                     int32_t effort = kPNGDefaultEffort);

}  // namespace imagelib
