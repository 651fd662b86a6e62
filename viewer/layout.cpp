/*
 * Works out sizes and positions from the values passed in, keeping no state. PlanLayout is the
 * core: it picks the scale, derives the shown size and then places each axis by itself. ZoomAround
 * plans twice, once to learn the new scale and once with the offset computed from it. Offsets are
 * in shown pixels, not picture pixels.
 */
#include "viewer/layout.h"

#include <algorithm>
#include <cmath>

#include "viewer/area_scale.h"

namespace viewer {
namespace {

constexpr double kZoomFactor = 1.25;
constexpr double kSmallestScale = 1.0 / 64;
constexpr double kLargestScale = 32.0;

// At least one pixel is left: a side of 10 at 1/64 is 0.16, which rounds to 0 and becomes 1.
int32_t Scaled(int32_t side, double scale) {
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(side * scale)));
}

// One axis: centred when it fits, else the offset kept inside.
void PlaceAxis(int32_t shown, int32_t screen, int32_t& at, int32_t& offset) {
    // On a screen side of 512, a shown side of 200 lands at 156 with offset 0; one of 800 starts
    // at 0 with an offset from 0 to 288.
    if (shown <= screen) {
        at = (screen - shown) / 2;
        offset = 0;
    } else {
        at = 0;
        offset = std::clamp(offset, 0, shown - screen);
    }
}

}  // namespace

Size WindowFor(Size picture, Size bound, bool actualSize) {
    const Size shown = actualSize ? picture : FitSize(picture, bound);
    // The bound is applied last, so it wins over the minimum on a display smaller than that.
    return {std::min(std::max(shown.width, kMinimumWindow.width), bound.width),
            std::min(std::max(shown.height, kMinimumWindow.height), bound.height)};
}

Layout PlanLayout(Size picture, Size screen, double zoom, Point offset) {
    Layout layout;
    layout.screen = screen;
    if (zoom == kFit) {
        layout.shown = FitSize(picture, screen);
        // Equal sizes give exactly 1.0, which Scaled() compares against.
        layout.scale = layout.shown == picture ? 1.0 : double(layout.shown.width) / picture.width;
    } else {
        layout.scale = zoom;
        layout.shown = {Scaled(picture.width, zoom), Scaled(picture.height, zoom)};
    }
    layout.offset = offset;
    PlaceAxis(layout.shown.width, screen.width, layout.at.x, layout.offset.x);
    PlaceAxis(layout.shown.height, screen.height, layout.at.y, layout.offset.y);
    layout.scrollable = layout.shown.width > screen.width || layout.shown.height > screen.height;
    return layout;
}

Point Scroll(Point offset, int32_t dx, int32_t dy, const Layout& layout) {
    // The 0 covers a side that fits; clamp needs an upper limit not below its lower one.
    const int32_t maxX = std::max(0, layout.shown.width - layout.screen.width);
    const int32_t maxY = std::max(0, layout.shown.height - layout.screen.height);
    return {std::clamp(offset.x + dx, 0, maxX), std::clamp(offset.y + dy, 0, maxY)};
}

Layout ZoomAround(Size picture, const Layout& from, double zoom, Point anchor) {
    const Layout plain = PlanLayout(picture, from.screen, zoom, {});
    // The picture point under the anchor, in picture pixels, and where it lands.
    const double u = (from.offset.x + anchor.x - from.at.x) / from.scale;
    const double v = (from.offset.y + anchor.y - from.at.y) / from.scale;
    // With scale 1, offset 100 and anchor 50, u is 150; at zoom 2 that point lies at 300, so the
    // offset becomes 250. The second plan then clamps it, or centres the axis if it fits.
    const Point offset{static_cast<int32_t>(std::lround(u * plain.scale)) - anchor.x,
                       static_cast<int32_t>(std::lround(v * plain.scale)) - anchor.y};
    return PlanLayout(picture, from.screen, zoom, offset);
}

double ZoomStep(double scale, int32_t steps) {
    // From 0.9 one step gives 1.125, which passes 1 and becomes 1. A scale of exactly 1 passes
    // nothing, so the next step reaches 1.25.
    double next = scale * std::pow(kZoomFactor, steps);
    // Passing 1 on the way (or landing near it): 1 exactly.
    if ((scale < 1.0 && next > 1.0) || (scale > 1.0 && next < 1.0) || std::abs(next - 1.0) < 0.02)
        next = 1.0;
    return std::clamp(next, kSmallestScale, kLargestScale);
}

int32_t ScrollStep(int32_t side) {
    // An eighth of the side: 64 for 512. A side of 100 would give 12 and gets 16.
    return std::max(16, side / 8);
}

}  // namespace viewer
