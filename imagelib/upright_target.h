#pragma once
// The target of a load that turns the picture upright, without a box: rows that
// come in order are written a band at a time straight into their upright place,
// so that the load holds one picture and a band, and makes one pass over it. Rows
// asked whole (any other reader) are a LoadTarget's, for the load to turn after.
#include <cstddef>
#include <cstdint>

#include "imagelib/load_target.h"

namespace imagelib {

class UprightTarget final : public LoadTarget {
public:
    UprightTarget() = default;
    ~UprightTarget() { Forget(); }

    // Set before the decode: the orientation to apply.
    int32_t orientation = 1;

    bool TakesBands() const override {
        return orientation != 1 && reduceWidth == 0 && reduceHeight == 0;
    }
    uint8_t* BandRows(int32_t width, int32_t height, decode::RowOrder order, int32_t* bandHeight,
                      int32_t* pitch) override;
    void BandFilled(int32_t count) override;
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t room,
                          std::size_t* roomGiven) override {
        Forget();
        return LoadTarget::RowsWithRoom(width, height, pitch, room, roomGiven);
    }
    decode::AdoptResult AdoptPackedRgba(uint8_t* block, int32_t width, int32_t height) override {
        Forget();
        return LoadTarget::AdoptPackedRgba(block, width, height);
    }

    // Whether every row came in bands: the picture is then upright.
    bool Placed() const { return band_ != nullptr && next_ == height_; }

private:
    void Forget();

    uint8_t* band_ = nullptr;
    std::ptrdiff_t bandPitch_ = 0;
    int32_t bandHeight_ = 0, width_ = 0, height_ = 0, next_ = 0;
    bool bottomUp_ = false;
};

}  // namespace imagelib
