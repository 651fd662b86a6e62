/*
 * Copies a picture pixel by pixel to its turned place in a new packed block. The turn count is
 * first brought into 0 to 3, which the choice of target formula relies on.
 */
#include "viewer/rotate.h"

#include <cstring>

namespace viewer {

int32_t NormalQuarters(int32_t quarters) {
    // A C++ remainder keeps the dividend's sign: -1 % 4 is -1, and adding 4 gives 3. The second %
    // 4 takes 4 back to 0.
    return ((quarters % 4) + 4) % 4;
}

Size RotatedSize(Size size, int32_t quarters) {
    return NormalQuarters(quarters) % 2 == 0 ? size : Size{size.height, size.width};
}

PixelBlock RotateQuarters(const PixelView& picture, int32_t quarters) {
    const int32_t turn = NormalQuarters(quarters);
    const Size size = RotatedSize({picture.width, picture.height}, turn);
    PixelBlock out{size.width, size.height,
                   std::vector<uint8_t>(std::size_t(size.width) * size.height * 4)};
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.Row(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            // Where source pixel (x, y) lands after the turn.
            int32_t tx = x, ty = y;
            // In a picture 3 wide and 2 high, one turn sends (2, 1) to (0, 2).
            if (turn == 1) tx = picture.height - 1 - y, ty = x;
            if (turn == 2) tx = picture.width - 1 - x, ty = picture.height - 1 - y;
            if (turn == 3) tx = y, ty = picture.width - 1 - x;
            std::memcpy(&out.bytes[(std::size_t(ty) * size.width + tx) * 4], row + x * 4, 4);
        }
    }
    return out;
}

}  // namespace viewer
