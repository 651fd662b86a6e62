#pragma once
// The eight orientations EXIF numbers 1 to 8, and a picture turned upright by one.
// Orientation o says how the stored picture S maps onto the upright one D:
//   1 as stored      2 mirrored left-right   3 turned 180°      4 mirrored top-bottom
//   5 transposed     6 turned 90° clockwise   7 transverse       8 turned 90° anticlockwise
// (5 to 8 swap width and height).
#include <cstddef>
#include <cstdint>

#include "imagelib/image_buffer.h"

namespace imagelib {

// Values outside 1..8 count as 1.
constexpr int32_t ValidOrientation(int32_t orientation) {
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}
constexpr bool SwapsSides(int32_t orientation) {
    return ValidOrientation(orientation) >= 5;
}

// The orientation of applying `first`, then `second` to the result.
int32_t ComposeOrientations(int32_t first, int32_t second);

// The orientation that undoes `orientation`.
int32_t InvertOrientation(int32_t orientation);

// Turns a 4-byte image buffer upright: 2 to 4 in place, 5 to 8 into a new block
// that replaces `image` (the old one released). False, with `image` untouched,
// when that block cannot be had.
bool OrientImage(ImageHeader*& image, int32_t orientation);

// Stored rows [first, first + count) of a width × height picture (`rows`, `pitch`
// bytes apart) written where the orientation puts them in `upright`, a 4-byte
// buffer of the upright size: a band of rows placed as it comes from a decoder.
struct StoredRows {
    const uint8_t* rows;
    std::ptrdiff_t pitch;
    int32_t first, count;
};
void PlaceRowsUpright(const StoredRows& band, int32_t width, int32_t height, int32_t orientation,
                      ImageHeader* upright);

}  // namespace imagelib
