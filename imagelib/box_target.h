#pragma once
// The target of a load into a box: rows that come in order are reduced as they
// come, a band at a time, so that the load holds the result and a band of rows,
// never the whole picture. Rows asked whole (any other reader) are a LoadTarget's.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "imagelib/core/box_reduce.h"
#include "imagelib/load_target.h"

namespace imagelib {

class BoxTarget final : public LoadTarget {
public:
    BoxTarget() = default;
    ~BoxTarget() { Forget(); }

    // Bands are taken once the caller has set the size to reduce to.
    bool TakesBands() const override { return reduceWidth > 0 && reduceHeight > 0; }
    uint8_t* BandRows(int32_t width, int32_t height, decode::RowOrder order, int32_t* bandHeight,
                      int32_t* pitch) override;
    void BandFilled(int32_t count) override;
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t room,
                          std::size_t* roomGiven) override {
        Forget();
        return LoadTarget::RowsWithRoom(width, height, pitch, room, roomGiven);
    }

private:
    uint8_t* WholePicture(int32_t width, int32_t height, decode::RowOrder order,
                          int32_t* bandHeight, int32_t* pitch);
    void Forget();

    std::optional<AreaReducer> reducer_;
    uint8_t* band_ = nullptr;
    std::ptrdiff_t bandPitch_ = 0;
};

}  // namespace imagelib
