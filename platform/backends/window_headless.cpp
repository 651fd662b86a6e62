// The backend of a build without a window system: the screen is a framebuffer
// only, and no key can arrive (WaitKey waits on the console).
#include "platform/window.h"

namespace platform {

WindowOutcome OpenWindow(Screen&) { return WindowOutcome::NoKeys; }

bool CloseWindow() { return true; }

const char* WindowBackendName() { return "headless"; }

}  // namespace platform
