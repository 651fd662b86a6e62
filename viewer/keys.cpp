/*
 * Translates one key code into one command with a single switch and keeps no state. What depends
 * on the view, Space and the arrows, is decided by the context passed with each key.
 */
#include "viewer/keys.h"

#include "platform/graphics.h"

namespace viewer {
namespace {
constexpr int32_t kConsoleDelete = 127;  // what a terminal's Backspace key sends
}

Command CommandForKey(int32_t key, KeyContext context) {
    switch (key) {
        // A playing animation takes Space for itself; PageDown still goes on to the next picture
        // then.
        case ' ': return context.animating ? Command::TogglePause : Command::Next;
        case kKeyPageDown: return Command::Next;
        case kKeyBackspace:
        case kConsoleDelete:
        case kKeyPageUp: return Command::Previous;
        case kKeyHome: return Command::First;
        case kKeyEnd: return Command::Last;
        // Without scrolling, Right and Left turn pictures, while Down and Up do nothing.
        case kKeyRight: return context.scrollable ? Command::ScrollRight : Command::Next;
        case kKeyLeft: return context.scrollable ? Command::ScrollLeft : Command::Previous;
        case kKeyDown: return context.scrollable ? Command::ScrollDown : Command::None;
        case kKeyUp: return context.scrollable ? Command::ScrollUp : Command::None;
        case '1': return Command::ToggleActualSize;
        case '0': return Command::Fit;
        case '+':
        case '=':
        case kKeyPadPlus: return Command::ZoomIn;
        case '-':
        case kKeyPadMinus: return Command::ZoomOut;
        case 'f':
        case kKeyF11: return Command::ToggleFullscreen;
        // Case matters here: r and R turn opposite ways. Likewise f has no capital form, while q
        // has.
        case 'r': return Command::RotateClockwise;
        case 'R': return Command::RotateAnticlockwise;
        case 'q':
        case 'Q':
        case kKeyEscape:
        case kKeyClose: return Command::Quit;
        default: return Command::None;
    }
}

}  // namespace viewer
