#pragma once
// Where a picture goes in the window: the window a picture asks for, the
// picture's size as shown at a zoom (fitted, 1:1 or any scale), centred where it
// is smaller than the window, and the part shown where it is larger.
#include "viewer/pixels.h"

namespace viewer {

// The smallest window: a smaller picture is centred in it, on black.
constexpr Size kMinimumWindow{160, 120};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// The zoom of a view: kFit follows the window (never enlarging), any other value
// is the scale (1: 1:1).
constexpr double kFit = 0.0;

struct Layout {
    Size screen;         // the window's drawing area
    Size shown;          // the picture as drawn: at the zoom's scale
    double scale = 1.0;  // shown / picture
    Point at;            // the shown picture's top-left corner on the screen (centred), or 0
    Point offset;        // the shown picture's pixel at `at`: where it is larger than the screen
    bool scrollable = false;  // larger than the screen along a side

    bool Scaled() const { return scale != 1.0; }
};

// The window a picture asks for within bound (the display's usable size): the
// picture fitted into it, or at 1:1 as much of it as fits; at least kMinimumWindow.
Size WindowFor(Size picture, Size bound, bool actualSize);

// The picture in a screen at a zoom, with the offset kept inside the picture.
Layout PlanLayout(Size picture, Size screen, double zoom, Point offset);

// The offset moved by (dx, dy) and kept inside the shown picture.
Point Scroll(Point offset, int32_t dx, int32_t dy, const Layout& layout);

// The layout at another zoom that keeps the picture's point under `anchor` (a
// screen point) where it is, as far as the picture's edges allow.
Layout ZoomAround(Size picture, const Layout& from, double zoom, Point anchor);

// The scale `steps` zoom steps away from `scale` (below 0: smaller), each a
// factor of 1.25, landing on 1 exactly when it passes near it, within 1/64 to 32.
double ZoomStep(double scale, int32_t steps);

// How far one arrow key scrolls along a screen side of `side` pixels.
int32_t ScrollStep(int32_t side);

}  // namespace viewer
