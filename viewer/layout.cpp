/*
 * Works out window size, drawn size and position from a picture and a bound, then limits scroll
 * offsets against that same layout.
 */
#include "viewer/layout.h"

#include <algorithm>

#include "viewer/area_scale.h"

namespace viewer {

Layout PlanLayout(Size picture, Size bound, bool actualSize) {
    Layout layout;
    const Size fitted = FitSize(picture, bound);
    layout.scaled = !(fitted == picture);
    // A picture that fitting leaves unchanged ignores actualSize and is never scrollable.
    if (actualSize && layout.scaled) {
        layout.scaled = false;
        layout.scrollable = true;
        layout.shown = picture;
        // Each side is capped separately: 3000 × 500 within 1920 × 1080 gives a 1920 × 500 window.
        layout.screen = {std::min(picture.width, bound.width),
                         std::min(picture.height, bound.height)};
    } else {
        layout.shown = fitted;
        // The bound is applied last, so it wins over the minimum. A fitted 100 × 50 gets 160 × 120
        // and sits at (30, 35).
        layout.screen = {std::min(std::max(fitted.width, kMinimumWindow.width), bound.width),
                         std::min(std::max(fitted.height, kMinimumWindow.height), bound.height)};
    }
    layout.at = {std::max(0, (layout.screen.width - layout.shown.width) / 2),
                 std::max(0, (layout.screen.height - layout.shown.height) / 2)};
    return layout;
}

Point Scroll(Point offset, int32_t dx, int32_t dy, const Layout& layout) {
    const int32_t maxX = std::max(0, layout.shown.width - layout.screen.width);
    const int32_t maxY = std::max(0, layout.shown.height - layout.screen.height);
    return {std::clamp(offset.x + dx, 0, maxX), std::clamp(offset.y + dy, 0, maxY)};
}

int32_t ScrollStep(int32_t side) {
    return std::max(16, side / 8);
}

}  // namespace viewer
