// The backend of a build without a window system: the screen is a framebuffer
// only, no key can arrive (WaitKey waits on the console), and there is no display.
#include "platform/window.h"

namespace platform {

WindowOutcome OpenWindow(Screen&) {
    return WindowOutcome::NoKeys;
}

bool CloseWindow() {
    return true;
}

bool UsableDisplaySize(int32_t&, int32_t&) {
    return false;
}


}  // namespace platform
