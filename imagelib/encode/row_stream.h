#pragma once
// A row source's rows as one run of a file's bytes, made piece by piece
// (ByteSink::PutMade): each row's samples in the given order followed by
// `padding` zero bytes, the rows top down or bottom up. A piece ends within a row
// only between two pixels.
#include <cstddef>
#include <cstdint>

#include "imagelib/encode/row_source.h"

namespace imagelib::encode {

class RowStream {
public:
    RowStream(const RowSource& rows, SampleOrder order, bool bottomUp, std::size_t padding)
        : rows_(rows), order_(order), bottomUp_(bottomUp), padding_(padding) {}

    // Every byte the rows make.
    std::size_t Size() const { return (rows_.RowBytes() + padding_) * std::size_t(rows_.Height()); }
    // Makes at most `size` bytes at `room` (at least 4: one pixel); 0 once done.
    std::size_t operator()(uint8_t* room, std::size_t size);

private:
    int32_t SourceRow() const { return bottomUp_ ? rows_.Height() - 1 - row_ : row_; }

    const RowSource& rows_;
    const SampleOrder order_;
    const bool bottomUp_;
    const std::size_t padding_;
    int32_t row_ = 0, x_ = 0;  // the next pixel, rows counted in the file's order
    std::size_t padded_ = 0;   // padding bytes of the current row made so far
};

}  // namespace imagelib::encode
