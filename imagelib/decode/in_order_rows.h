#pragma once
// The rows of a reader whose rows come one after another (top to bottom, or bottom
// to top): straight into the target's rows, or a band at a time where the target
// takes them so (ImageTarget::TakesBands), the reader writing each row the same way.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

class InOrderRows {
public:
    InOrderRows(ImageTarget& target, RowOrder order) : target_(target), order_(order) {}
    InOrderRows(const InOrderRows&) = delete;
    InOrderRows& operator=(const InOrderRows&) = delete;

    // Asks the target for the rows of a width × height picture; false when it gives
    // none (the reader then returns Declined()).
    bool Start(int32_t width, int32_t height) {
        height_ = height;
        banded_ = target_.TakesBands();
        rows_ = banded_ ? target_.BandRows(width, height, order_, &bandHeight_, &pitch_)
                        : target_.RowsWithRoom(width, height, &pitch_);
        return rows_ != nullptr;
    }

    // The next row to write (width × 4 bytes), in the reader's order.
    uint8_t* Next() {
        if (banded_) {
            if (inBand_ == bandHeight_) target_.BandFilled(std::exchange(inBand_, 0));
            return rows_ + std::ptrdiff_t(inBand_++) * pitch_;
        }
        const int32_t row = next_++;
        const int32_t y = order_ == RowOrder::TopDown ? row : height_ - 1 - row;
        return rows_ + std::ptrdiff_t(y) * pitch_;
    }

    // Hands over the rows written since the last full band.
    void Finish() {
        if (banded_ && inBand_ > 0) target_.BandFilled(std::exchange(inBand_, 0));
    }

private:
    ImageTarget& target_;
    RowOrder order_;
    uint8_t* rows_ = nullptr;
    int32_t pitch_ = 0, height_ = 0, next_ = 0;
    bool banded_ = false;
    int32_t bandHeight_ = 0, inBand_ = 0;
};

}  // namespace imagelib::decode
