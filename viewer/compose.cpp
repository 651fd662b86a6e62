/*
 * Flattens a picture onto a grey checkerboard, row by row, leaving every written pixel opaque.
 */
#include "viewer/compose.h"

namespace viewer {
namespace {
// Adding 127 rounds to nearest: colour 255 over grey 204 at alpha 128 gives 58675 / 255 = 230,
// where plain division would give 229.
uint8_t Blend(uint8_t colour, uint8_t grey, uint32_t alpha) {
    return static_cast<uint8_t>((colour * alpha + grey * (255 - alpha) + 127) / 255);
}
}  // namespace

uint8_t CheckerLevel(int32_t x, int32_t y) {
    return ((x / kCheckerSquare + y / kCheckerSquare) & 1) == 0 ? kCheckerLight : kCheckerDark;
}

void ComposeOverCheckerboard(const PixelView& picture, uint8_t* dest, int32_t destPitch,
                             int32_t originX, int32_t originY) {
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = picture.Row(y);
        uint8_t* out = dest + int64_t{y} * destPitch;
        for (int32_t x = 0; x < picture.width; ++x, in += 4, out += 4) {
            const uint32_t alpha = in[3];
            // Blend would return the colour unchanged here, so the checkerboard is not computed.
            if (alpha == 255) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            } else {
                const uint8_t grey = CheckerLevel(originX + x, originY + y);
                for (int c = 0; c < 3; ++c) out[c] = Blend(in[c], grey, alpha);
            }
            out[3] = 255;
        }
    }
}

}  // namespace viewer
