/*
 * Trims equal rows from top and bottom, then narrows the columns over the rows left; both frames
 * must have the same size.
 */
#include "imagelib/encode/changed_area.h"

#include <algorithm>
#include <cstring>

namespace imagelib::encode {

Area ChangedArea(const PixelRows& before, const PixelRows& now) {
    int32_t top = 0, bottom = now.height, left = now.width, right = 0;
    const std::size_t rowBytes = std::size_t(now.width) * 4;
    while (top < bottom && std::memcmp(before.Row(top), now.Row(top), rowBytes) == 0) ++top;
    while (bottom > top && std::memcmp(before.Row(bottom - 1), now.Row(bottom - 1), rowBytes) == 0)
        --bottom;
    if (top == bottom) return {};
    // Each row is searched only outside the columns already found. Differences at (5, 2) and (9,
    // 4) give left 5, top 2, width 5, height 3.
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* a = before.Row(y);
        const uint8_t* b = now.Row(y);
        int32_t x = 0;
        while (x < left && std::memcmp(a + x * 4, b + x * 4, 4) == 0) ++x;
        left = std::min(left, x);
        int32_t end = now.width;
        while (end > right && std::memcmp(a + (end - 1) * 4, b + (end - 1) * 4, 4) == 0) --end;
        right = std::max(right, end);
    }
    return {left, top, right - left, bottom - top};
}

}  // namespace imagelib::encode
