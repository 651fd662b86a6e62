#include "imagelib/upright_target.h"

#include <algorithm>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/orient_pixels.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib {

uint8_t* UprightTarget::BandRows(int32_t width, int32_t height, decode::RowOrder order,
                                 int32_t* bandHeight, int32_t* pitch) {
    Forget();
    if (!decode::WithinPictureLimits(width, height)) return nullptr;
    const bool swap = SwapsSides(orientation);
    ImageHeader* upright = AllocateImageBlock(swap ? height : width, swap ? width : height, 4);
    if (upright == nullptr) return nullptr;
    Hold(upright);
    // Tall bands: each upright row then takes a run of whole cache lines a band
    // (a band of 2 MiB stays in the last-level cache).
    const BandShape shape = BandShapeFor(width, height, std::size_t{2} << 20, 128);
    band_ = static_cast<uint8_t*>(Allocate(std::size_t(shape.pitch) * std::size_t(shape.rows)));
    if (band_ == nullptr) return nullptr;
    bandPitch_ = shape.pitch;
    bandHeight_ = shape.rows;
    width_ = width;
    height_ = height;
    bottomUp_ = order == decode::RowOrder::BottomUp;
    *bandHeight = bandHeight_;
    *pitch = int32_t(bandPitch_);
    return band_;
}

void UprightTarget::BandFilled(int32_t count) {
    if (band_ == nullptr) return;
    count = std::clamp(count, 0, std::min(bandHeight_, height_ - next_));
    // Rows that come bottom first are placed as the stored rows they are, top down.
    const StoredRows rows = bottomUp_ ? StoredRows{band_ + (count - 1) * bandPitch_, -bandPitch_,
                                                   height_ - next_ - count, count}
                                      : StoredRows{band_, bandPitch_, next_, count};
    if (count > 0) PlaceRowsUpright(rows, width_, height_, orientation, CurrentImage());
    next_ += count;
}

void UprightTarget::Forget() {
    Release(band_);
    band_ = nullptr;
    next_ = height_ = 0;
}

}  // namespace imagelib
