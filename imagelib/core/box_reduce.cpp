#include "imagelib/core/box_reduce.h"

#include <algorithm>
#include <cstring>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"

namespace imagelib {
namespace {

// round(size × limit / other), at least 1: the side that follows the shape.
int32_t Scaled(int64_t size, int64_t limit, int64_t other) {
    return int32_t(std::max<int64_t>(1, (2 * size * limit + other) / (2 * other)));
}

}  // namespace

BoxSize FitInBox(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
    const bool wide = maxWidth > 0 && maxWidth < width;
    const bool tall = maxHeight > 0 && maxHeight < height;
    if (!wide && !tall) return {width, height};
    // The side whose limit is the tighter one sets the scale.
    const bool byWidth =
        wide && (!tall || int64_t(maxWidth) * height <= int64_t(maxHeight) * width);
    if (byWidth) return {maxWidth, std::min(height, Scaled(height, maxWidth, width))};
    return {std::min(width, Scaled(width, maxHeight, height)), maxHeight};
}

// In units where a source pixel is to.width wide (to.height tall), a result pixel
// is from.width wide: every weight is a whole number. A source pixel never spans
// more than two result pixels, as no side grows: its weight goes to result index
// i and the rest of to.width to i + 1.
// The weights are symmetric: the rows of a picture turned upside down reduce to
// the result's rows turned upside down.
AreaReducer::AreaReducer(BoxSize from, BoxSize to, uint8_t* rows, int32_t pitch, bool bottomUp)
    : from_(from), to_(to), rows_(rows), pitch_(pitch), bottomUp_(bottomUp) {}

AreaReducer::~AreaReducer() {
    Release(block_);
}

bool AreaReducer::Allocate() {
    const std::size_t sums = (std::size_t(to_.width) + 1) * 4;
    const std::size_t bytes = 3 * sums * sizeof(uint64_t) + 2 * std::size_t(from_.width) * 4;
    block_ = imagelib::Allocate(bytes);
    if (block_ == nullptr) return false;
    across_ = static_cast<uint64_t*>(block_);
    current_ = across_ + sums;
    next_ = current_ + sums;
    column_ = reinterpret_cast<uint32_t*>(next_ + sums);
    std::memset(current_, 0, 2 * sums * sizeof(uint64_t));
    const uint64_t w = uint64_t(to_.width), W = uint64_t(from_.width);
    for (uint64_t x = 0; x < W; ++x) {
        const uint64_t i = x * w / W, end = (i + 1) * W;
        column_[2 * x] = uint32_t(i);
        column_[2 * x + 1] = uint32_t(std::min(w, end - x * w));
    }
    return true;
}

// Across: the pixels wholly inside a result pixel (most, in a large reduction) are
// summed as they are and weighed once, by to.width; a pixel astride two result
// pixels gives each its part.
void AreaReducer::AddRow(const uint8_t* row) {
    const std::size_t sums = (std::size_t(to_.width) + 1) * 4;
    std::memset(across_, 0, sums * sizeof(uint64_t));
    const uint64_t w = uint64_t(to_.width);
    uint64_t whole[4] = {};
    uint32_t column = 0;
    const auto weighWhole = [&] {
        uint64_t* at = across_ + 4 * std::size_t(column);
        for (int c = 0; c < 4; ++c) at[c] += whole[c] * w, whole[c] = 0;
    };
    for (int32_t x = 0; x < from_.width; ++x, row += 4) {
        const uint64_t a = row[3];
        const uint64_t b = row[0] * a, g = row[1] * a, r = row[2] * a;
        const uint32_t i = column_[2 * x];
        const uint64_t first = column_[2 * x + 1];
        if (i != column) {
            weighWhole();
            column = i;
        }
        if (first == w) {
            whole[0] += b, whole[1] += g, whole[2] += r, whole[3] += a;
            continue;
        }
        uint64_t* at = across_ + 4 * std::size_t(i);
        const uint64_t second = w - first;
        at[0] += b * first, at[1] += g * first, at[2] += r * first, at[3] += a * first;
        at[4] += b * second, at[5] += g * second, at[6] += r * second, at[7] += a * second;
    }
    weighWhole();
    // Down: this row's share of the current result row, the rest to the next.
    const uint64_t h = uint64_t(to_.height), H = uint64_t(from_.height), y = uint64_t(y_);
    const uint64_t j = y * h / H;
    const uint64_t first = std::min(h, (j + 1) * H - y * h), second = h - first;
    const std::size_t count = std::size_t(to_.width) * 4;
    for (std::size_t k = 0; k < count; ++k) current_[k] += across_[k] * first;
    if (second != 0)
        for (std::size_t k = 0; k < count; ++k) next_[k] += across_[k] * second;
    ++y_;
    if (uint64_t(y_) * h >= (j + 1) * H) EmitRow();
}

// Colour is the alpha-weighted mean, alpha the plain mean over the area.
void AreaReducer::EmitRow() {
    if (emitted_ >= to_.height) return;
    const int32_t y = bottomUp_ ? to_.height - 1 - emitted_ : emitted_;
    uint8_t* out = rows_ + std::ptrdiff_t(y) * pitch_;
    const uint64_t area = uint64_t(from_.width) * uint64_t(from_.height);
    for (int32_t x = 0; x < to_.width; ++x, out += 4) {
        const uint64_t* sum = current_ + 4 * std::size_t(x);
        const uint64_t alpha = sum[3];
        for (int c = 0; c < 3; ++c) out[c] = alpha == 0 ? 0 : uint8_t((sum[c] + alpha / 2) / alpha);
        out[3] = uint8_t((alpha + area / 2) / area);
    }
    ++emitted_;
    std::swap(current_, next_);
    std::memset(next_, 0, (std::size_t(to_.width) + 1) * 4 * sizeof(uint64_t));
}

ImageHeader* ReduceImage(const ImageHeader* image, BoxSize to) {
    ImageHeader* reduced = AllocateImageBlock(to.width, to.height, 4);
    if (reduced == nullptr) return nullptr;
    AreaReducer reducer({image->width, image->height}, to, ImagePixels(reduced), reduced->pitch);
    if (!reducer.Allocate()) {
        ReleaseImageBlock(reduced);
        return nullptr;
    }
    const uint8_t* rows = ImagePixels(image);
    for (int32_t y = 0; y < image->height; ++y)
        reducer.AddRow(rows + std::ptrdiff_t(y) * image->pitch);
    return reduced;
}

}  // namespace imagelib
