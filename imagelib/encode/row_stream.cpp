/*
 * Turns rows into a file's bytes piece by piece, each call going on where the last one stopped.
 * The place is kept as a row, a pixel and the padding done, so one object makes the bytes once, in
 * order. Whole unpadded rows go through Read together, the rest through ReadSpan.
 */
#include "imagelib/encode/row_stream.h"

#include <algorithm>
#include <cstring>

namespace imagelib::encode {

std::size_t RowStream::operator()(uint8_t* room, std::size_t size) {
    const int32_t width = rows_.Width(), height = rows_.Height();
    const std::size_t pixelBytes = std::size_t(rows_.Channels()), rowBytes = rows_.RowBytes();
    std::size_t made = 0;
    // Whole rows top down without padding: several at once.
    if (!bottomUp_ && padding_ == 0 && x_ == 0 && row_ < height && size >= rowBytes) {
        const int32_t count = int32_t(std::min<std::size_t>(size / rowBytes, height - row_));
        rows_.Read(row_, count, room, rowBytes, order_);
        row_ += count;
        made = std::size_t(count) * rowBytes;
    }
    while (row_ < height) {
        if (x_ < width) {
            // With 10 pixels of 3 samples and 70 bytes of room, two rows take 60, three pixels
            // take 9, and the call returns 69; the next starts at x_ = 3.
            const std::size_t fit = (size - made) / pixelBytes;
            if (fit == 0) break;
            const int32_t count = int32_t(std::min<std::size_t>(fit, std::size_t(width - x_)));
            rows_.ReadSpan(SourceRow(), x_, count, room + made, order_);
            made += std::size_t(count) * pixelBytes;
            x_ += count;
            if (x_ < width) break;
        }
        const std::size_t pad = std::min(padding_ - padded_, size - made);
        std::memset(room + made, 0, pad);
        made += pad;
        padded_ += pad;
        if (padded_ < padding_) break;
        x_ = 0, padded_ = 0, ++row_;
    }
    return made;
}

}  // namespace imagelib::encode
