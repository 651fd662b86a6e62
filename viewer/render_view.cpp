/*
 * Draws the part of a picture that a layout shows into the screen's rows. RenderView chooses the
 * pixels by scale: above 1 it builds an enlarged block of just the visible part, otherwise it
 * points into existing rows without copying. Both ways end in ComposeOverCheckerboard with the
 * same corner and offset.
 */
#include "viewer/render_view.h"

#include <algorithm>
#include <cstring>

#include "viewer/compose.h"

namespace viewer {
namespace {

// The shown picture's pixels from (offset) on, `size` of them, at a scale above 1:
// each the picture pixel it falls into.
PixelBlock Enlarged(const PixelView& picture, const Layout& layout, Size size) {
    PixelBlock block{size.width, size.height,
                     std::vector<uint8_t>(std::size_t(size.width) * size.height * 4)};
    // The source columns are the same for each row, so they are worked out once. With offset 3 and
    // scale 2.5, x = 4 gives 7 / 2.5 = 2.8, so column 2; the min keeps the index inside the
    // picture at its right edge.
    std::vector<int32_t> columns(std::size_t(size.width));
    for (int32_t x = 0; x < size.width; ++x)
        columns[std::size_t(x)] =
            std::min(picture.width - 1, static_cast<int32_t>((layout.offset.x + x) / layout.scale));
    for (int32_t y = 0; y < size.height; ++y) {
        const int32_t source = std::min(picture.height - 1,
                                        static_cast<int32_t>((layout.offset.y + y) / layout.scale));
        const uint8_t* row = picture.Row(source);
        uint8_t* out = block.bytes.data() + std::size_t(y) * size.width * 4;
        for (int32_t x = 0; x < size.width; ++x)
            std::memcpy(out + x * 4, row + columns[std::size_t(x)] * 4, 4);
    }
    return block;
}

}  // namespace

void RenderView(const PixelView& picture, const PixelView& scaledDown, const Layout& layout,
                uint8_t* dest, int32_t destPitch) {
    const Size visible{std::min(layout.shown.width, layout.screen.width),
                       std::min(layout.shown.height, layout.screen.height)};
    uint8_t* corner = dest + int64_t{layout.at.y} * destPitch + int64_t{layout.at.x} * 4;
    if (layout.scale > 1.0) {
        const PixelBlock part = Enlarged(picture, layout, visible);
        ComposeOverCheckerboard(part.View(), corner, destPitch, layout.offset.x, layout.offset.y);
        return;
    }
    const PixelView& source = layout.scale < 1.0 ? scaledDown : picture;
    // The offset counts pixels at the shown size, so it indexes scaledDown directly, or the
    // picture itself at scale 1. The pitch stays the source's, because the rows are cut in place,
    // not packed.
    const PixelView part{source.Row(layout.offset.y) + int64_t{layout.offset.x} * 4, visible.width,
                         visible.height, source.pitch};
    ComposeOverCheckerboard(part, corner, destPitch, layout.offset.x, layout.offset.y);
}

}  // namespace viewer
