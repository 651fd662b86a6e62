#pragma once
// The rows every encoder reads: made on demand from the caller's pixels, each as
// `channels` 8-bit samples a pixel (1: grey, 2: grey and alpha, 3: colour, 4:
// colour and alpha), in the sample order the encoder asks for. The conversion
// from the caller's layout happens here and nowhere else.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/pixel_rows.h"

namespace imagelib::encode {

// How the caller's pixels are laid out.
enum class PixelLayout : uint8_t {
    Grey,       // 1 byte
    GreyAlpha,  // 2 bytes: grey, alpha
    Rgb565,     // 2 bytes: a native 5-6-5 word
    Bgra,       // 4 bytes: B, G, R, A (the image buffer)
    Rgba,       // 4 bytes: R, G, B, A (a plain buffer)
};

// Colour samples as R, G, B (, A), or B, G, R (, A) as BMP and TGA store them.
enum class SampleOrder : uint8_t { Rgb, Bgr };

class RowSource {
public:
    // `channels` is what the encoder gets: 1 from Grey, 2 from GreyAlpha, 3 from
    // Grey, Rgb565, Bgra or Rgba, 4 from Bgra or Rgba.
    RowSource(const PixelRows& pixels, PixelLayout layout, int32_t channels)
        : pixels_(pixels), layout_(layout), channels_(channels) {}

    int32_t Width() const { return pixels_.width; }
    int32_t Height() const { return pixels_.height; }
    int32_t Channels() const { return channels_; }
    bool HasAlpha() const { return channels_ == 2 || channels_ == 4; }
    std::size_t RowBytes() const { return std::size_t(pixels_.width) * std::size_t(channels_); }

    // Rows [first, first + count) into dest, each RowBytes() long and destPitch
    // bytes after the one before. Safe from several threads at once for
    // different rows.
    void Read(int32_t first, int32_t count, uint8_t* dest, std::size_t destPitch,
              SampleOrder order = SampleOrder::Rgb) const;
    // Read with 4 samples a pixel whatever Channels() is: a source of 3 gets an
    // opaque alpha (255); 4 as Read. (Colour sources only.)
    void ReadOpaque(int32_t first, int32_t count, uint8_t* dest, std::size_t destPitch,
                    SampleOrder order) const;
    // Pixels [x, x + count) of row y into dest.
    void ReadSpan(int32_t y, int32_t x, int32_t count, uint8_t* dest, SampleOrder order) const;

    // The caller's rows themselves where they already are what Read makes in this
    // order (nothing to convert); otherwise a view with null pixels.
    PixelRows Direct(SampleOrder order) const;

private:
    void Convert(const uint8_t* source, int32_t width, int32_t height, uint8_t* dest,
                 std::size_t destPitch, SampleOrder order) const;
    int32_t SourceBytes() const;

    PixelRows pixels_;
    PixelLayout layout_;
    int32_t channels_;
};

// Tightly packed rows of 8-bit samples: what a codec library's one-shot call takes.
struct StagedPixels {
    const uint8_t* rows;
    int32_t width;
    int32_t height;
    int32_t channels;
};

// The whole picture read into one block of the library's heap, for an encoder
// whose codec takes it at once. Null (operator bool false) when memory runs out.
class PulledRows {
public:
    explicit PulledRows(const RowSource& rows, SampleOrder order = SampleOrder::Rgb);
    ~PulledRows() { Reset(); }
    PulledRows(const PulledRows&) = delete;
    PulledRows& operator=(const PulledRows&) = delete;

    explicit operator bool() const { return block_ != nullptr; }
    StagedPixels Pixels() const { return {block_, width_, height_, channels_}; }
    void Reset();  // gives the block back early

private:
    uint8_t* block_ = nullptr;
    int32_t width_, height_, channels_;
};

}  // namespace imagelib::encode
