#pragma once
// What a key does in the viewer. The same codes come from the window (WaitKey's
// codes) and from the console (its bytes), so the console serves as well.
#include <cstdint>

namespace viewer {

enum class Command {
    None,
    Next,
    Previous,
    First,
    Last,
    Quit,
    ToggleActualSize,  // 1:1 or fitted into the window
    Fit,               // fitted into the window again
    ZoomIn,            // a step, around the window's centre
    ZoomOut,
    ToggleFullscreen,
    RotateClockwise,  // the view a quarter turn; the file stays as it is
    RotateAnticlockwise,
    TogglePause,  // of an animation
    ScrollLeft,
    ScrollRight,
    ScrollUp,
    ScrollDown,
};

struct KeyContext {
    bool scrollable = false;  // the arrows scroll instead of turning pictures
    bool animating = false;   // Space pauses instead of going on
};

Command CommandForKey(int32_t key, KeyContext context);

}  // namespace viewer
