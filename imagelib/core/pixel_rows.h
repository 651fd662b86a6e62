#pragma once
// A view of pixel rows: `height` rows of `width` pixels of `bpp` bytes, each row
// `pitch` bytes after the one before, the first at `pixels`. The view owns nothing.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/image_block.h"

namespace imagelib {

struct PixelRows {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t bpp = 0;

    uint8_t* Row(int32_t y) const { return pixels + std::ptrdiff_t{y} * pitch; }
};

// The rows of an image buffer, as its header describes them. A const image gives
// a view that its callers only read through.
inline PixelRows RowsOf(const ImageHeader& image) {
    return {const_cast<uint8_t*>(ImagePixels(&image)), image.width, image.height, image.pitch,
            image.bpp};
}

}  // namespace imagelib
