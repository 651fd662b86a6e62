#pragma once
// Where a picture goes in the window: the window's size, the picture's size as
// shown, and the scrolling of a picture shown 1:1 that is larger than the window.
#include "viewer/pixels.h"

namespace viewer {

// The smallest window: a smaller picture is centred in it, on black.
constexpr Size kMinimumWindow{160, 120};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Layout {
    Size screen;          // the window's drawing area
    Size shown;           // the picture as drawn: fitted into the window, or its own size at 1:1
    Point at;             // the shown picture's top-left corner on the screen (centred)
    bool scaled = false;  // shown smaller than it is
    bool scrollable = false;  // shown 1:1 and larger than the window
};

// The layout of a picture in a window of at most bound (the display's usable
// size); actualSize asks for 1:1.
Layout PlanLayout(Size picture, Size bound, bool actualSize);

// The scroll offset (the shown picture's pixel at the screen's top-left corner)
// moved by (dx, dy) and kept inside the picture.
Point Scroll(Point offset, int32_t dx, int32_t dy, const Layout& layout);

// How far one arrow key scrolls along a screen side of `side` pixels.
int32_t ScrollStep(int32_t side);

}  // namespace viewer
