#pragma once
// What a window backend provides: one window at a time, showing the open
// screen, run on a thread of its own. The thread presents the framebuffer when
// rows are dirty (TakeDirtyRows, ConvertRowsToXRGB) and queues a key code
// (RaiseKey) for each key press and for the close button. It follows the
// screen's size (ResizeScreen) and title (TakeNewTitle) when they change.

#include <cstdint>

namespace platform {

// The screen a window shows (platform/screen.h). The backends include that header;
// this one only names it, so that the screen code can use windows without the two
// including each other.
struct Screen;

enum class WindowOutcome {
    NoWindow,    // no display, or the window could not be made: no screen
    NoKeys,      // the screen works without a visible window; no key can arrive
    KeysArrive,  // a window is up and delivers keys
};

// Opens a window of screen.width × screen.height titled after the executable;
// returns once its thread has made the window or given up.
WindowOutcome OpenWindow(Screen& screen);

// Closes the window, if any, and joins its thread. False when called on that
// thread itself (exit() from within the window system), which cannot be joined:
// the screen must then be left as it is.
bool CloseWindow();

// The usable size of the display (of the window's, while one is open); false
// when there is no display to ask.
bool UsableDisplaySize(int32_t& width, int32_t& height);

}  // namespace platform
