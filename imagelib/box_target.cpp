#include "imagelib/box_target.h"

#include <algorithm>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib {

uint8_t* BoxTarget::BandRows(int32_t width, int32_t height, decode::RowOrder order,
                             int32_t* bandHeight, int32_t* pitch) {
    Forget();
    if (!decode::WithinPictureLimits(width, height)) return nullptr;
    const BoxSize to{std::min(reduceWidth, width), std::min(reduceHeight, height)};
    if (to.width == width && to.height == height)
        return WholePicture(width, height, order, bandHeight, pitch);
    ImageHeader* result = AllocateImageBlock(to.width, to.height, 4);
    if (result == nullptr) return nullptr;
    Hold(result);
    reducer_.emplace(BoxSize{width, height}, to, ImagePixels(result), result->pitch,
                     order == decode::RowOrder::BottomUp);
    if (!reducer_->Allocate()) return nullptr;
    // A band that stays in the cache while the reader fills it and the reduction
    // reads it.
    const BandShape shape = BandShapeFor(width, height, 256 * 1024, 16);
    bandPitch_ = shape.pitch;
    *bandHeight = shape.rows;
    band_ = static_cast<uint8_t*>(Allocate(std::size_t(bandPitch_) * std::size_t(*bandHeight)));
    if (band_ == nullptr) return nullptr;
    *pitch = int32_t(bandPitch_);
    return band_;
}

// Nothing to reduce: the one band is the picture's rows, in the reader's order (a
// negative pitch for rows that come bottom first).
uint8_t* BoxTarget::WholePicture(int32_t width, int32_t height, decode::RowOrder order,
                                 int32_t* bandHeight, int32_t* pitch) {
    uint8_t* rows = LoadTarget::RowsWithRoom(width, height, pitch, 0, nullptr);
    if (rows == nullptr) return nullptr;
    *bandHeight = height;
    if (order == decode::RowOrder::BottomUp) {
        rows += std::ptrdiff_t(height - 1) * *pitch;
        *pitch = -*pitch;
    }
    return rows;
}

void BoxTarget::BandFilled(int32_t count) {
    if (!reducer_) return;
    for (int32_t row = 0; row < count; ++row) reducer_->AddRow(band_ + row * bandPitch_);
}

void BoxTarget::Forget() {
    reducer_.reset();
    Release(band_);
    band_ = nullptr;
}

}  // namespace imagelib
