// The one conversion from the caller's pixel layout to an encoder's rows.
#include "imagelib/encode/row_source.h"

#include <cstdint>
#include <utility>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"

namespace imagelib::encode {

// ReadSpan steps by this to reach pixel x of a source row; the default stands for Bgra and Rgba.
int32_t RowSource::SourceBytes() const {
    switch (layout_) {
        case PixelLayout::Grey: return 1;
        case PixelLayout::GreyAlpha:
        case PixelLayout::Rgb565: return 2;
        default: return 4;
    }
}

void RowSource::Read(int32_t first, int32_t count, uint8_t* dest, std::size_t destPitch,
                     SampleOrder order) const {
    Convert(pixels_.Row(first), pixels_.width, count, dest, destPitch, order);
}

// destPitch must leave room for four samples a pixel even where Read first writes three, as the
// rows are widened where they lie.
void RowSource::ReadOpaque(int32_t first, int32_t count, uint8_t* dest, std::size_t destPitch,
                           SampleOrder order) const {
    Read(first, count, dest, destPitch, order);
    if (channels_ == 4) return;
    // Each row widened in place from its end, every pixel read before it is written over.
    for (int32_t y = 0; y < count; ++y) {
        uint8_t* row = dest + std::size_t(y) * destPitch;
        for (int32_t x = pixels_.width - 1; x >= 0; --x) {
            const uint8_t* in = row + std::size_t(x) * 3;
            uint8_t* out = row + std::size_t(x) * 4;
            // Copied out first because source and target overlap near the row's start: pixel 1 is
            // read from bytes 3 to 5 and written to bytes 4 to 7.
            const uint8_t s0 = in[0], s1 = in[1], s2 = in[2];
            out[0] = s0, out[1] = s1, out[2] = s2, out[3] = 255;
        }
    }
}

// Handles the span as a picture one row high and `count` pixels wide, so it is converted just as
// whole rows are.
void RowSource::ReadSpan(int32_t y, int32_t x, int32_t count, uint8_t* dest,
                         SampleOrder order) const {
    Convert(pixels_.Row(y) + std::size_t(x) * std::size_t(SourceBytes()), count, 1, dest,
            std::size_t(count) * std::size_t(channels_), order);
}

// Picks the copy by layout, channels_ and order; layout and channels_ must be a pair the
// constructor lists.
void RowSource::Convert(const uint8_t* source, int32_t width, int32_t count, uint8_t* dest,
                        std::size_t destPitch, SampleOrder order) const {
    const int32_t pitch = pixels_.pitch, out = int32_t(destPitch);
    // Bgra read in B, G, R order is Rgba read in R, G, B order, and the other way round.
    const bool swapped = (layout_ == PixelLayout::Bgra) == (order == SampleOrder::Rgb);
    switch (layout_) {
        case PixelLayout::Bgra:
        case PixelLayout::Rgba:
            // Bgra asked for as Rgb makes both sides of the test for `swapped` true, so B and R
            // change places; for Rgba asked for as Rgb they differ and the order stays.
            if (channels_ == 4 && swapped)
                CopyBGRAToRGBA(dest, source, out, pitch, width, count);
            else if (channels_ == 4)
                CopyRows(dest, source, out, pitch, width * 4, count);
            else if (swapped)
                CopyBGRAToRGB(dest, source, out, pitch, width, count);
            else
                CopyDroppingAlpha(dest, source, out, pitch, width, count);
            return;
        case PixelLayout::Rgb565:
            CopyRGB565ToRGB(dest, source, out, pitch, width, count);
            // The 565 copy gives R first whatever the order, so Bgr is made afterwards in place.
            if (order == SampleOrder::Bgr)
                for (int32_t y = 0; y < count; ++y) {
                    uint8_t* pixel = dest + std::size_t(y) * destPitch;
                    for (int32_t x = 0; x < width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
                }
            return;
        case PixelLayout::Grey:
            if (channels_ == 3)
                CopyGreyToRGB(dest, source, out, pitch, width, count);
            else
                CopyRows(dest, source, out, pitch, width, count);
            return;
        case PixelLayout::GreyAlpha: CopyRows(dest, source, out, pitch, width * 2, count); return;
    }
}

// Grey layouts qualify in either order, Rgb565 never does. The view keeps the caller's pitch, so
// its rows need not be tightly packed.
PixelRows RowSource::Direct(SampleOrder order) const {
    const bool asStored =
        (layout_ == PixelLayout::Bgra && channels_ == 4 && order == SampleOrder::Bgr) ||
        (layout_ == PixelLayout::Rgba && channels_ == 4 && order == SampleOrder::Rgb) ||
        (layout_ == PixelLayout::Grey && channels_ == 1) ||
        (layout_ == PixelLayout::GreyAlpha && channels_ == 2);
    return asStored ? pixels_ : PixelRows{};
}

PulledRows::PulledRows(const RowSource& rows, SampleOrder order)
    : width_(rows.Width()), height_(rows.Height()), channels_(rows.Channels()) {
    // Multiplied in 64 bits so that the size is tested before it is narrowed to size_t. Too large
    // a picture leaves block_ null, as a failed allocation does.
    const uint64_t bytes = uint64_t(rows.RowBytes()) * uint64_t(height_);
    if (bytes > SIZE_MAX / 2) return;
    block_ = static_cast<uint8_t*>(Allocate(std::size_t(bytes)));
    if (block_ != nullptr) rows.Read(0, height_, block_, rows.RowBytes(), order);
}

// Clearing the pointer keeps the destructor from releasing the same block again after an early
// Reset.
void PulledRows::Reset() {
    Release(block_);
    block_ = nullptr;
}

}  // namespace imagelib::encode
