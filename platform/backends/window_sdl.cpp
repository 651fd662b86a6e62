// The SDL2 window backend: window, renderer and streaming texture live on a
// thread of their own, which polls events, queues the keys pressed and presents
// the framebuffer's changed rows.
//
// Key codes handed to WaitKey: for a key that yields a character, that character
// (as text input reports it: shift+a gives 'A' = 65; a key yielding no text, such
// as ctrl+a, gives its keycode, 'a' = 97); for any other key its SDL keycode
// (Escape = 27, Return = 13; most have bit 30 set); 0 for the window's close
// button. Modifier keys alone do not count. The named codes of graphics.h are
// SDL's keycodes.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/graphics.h"
#include "platform/program_folder.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace {
constexpr bool SameCode(int32_t facility, SDL_Keycode sdl) {
    return facility == sdl;
}
static_assert(SameCode(kKeyBackspace, SDLK_BACKSPACE) && SameCode(kKeyEscape, SDLK_ESCAPE) &&
              SameCode(kKeyF11, SDLK_F11) && SameCode(kKeyPadMinus, SDLK_KP_MINUS) &&
              SameCode(kKeyPadPlus, SDLK_KP_PLUS) && SameCode(kKeyHome, SDLK_HOME) &&
              SameCode(kKeyPageUp, SDLK_PAGEUP) && SameCode(kKeyEnd, SDLK_END) &&
              SameCode(kKeyPageDown, SDLK_PAGEDOWN) && SameCode(kKeyRight, SDLK_RIGHT) &&
              SameCode(kKeyLeft, SDLK_LEFT) && SameCode(kKeyDown, SDLK_DOWN) &&
              SameCode(kKeyUp, SDLK_UP));
}  // namespace

namespace platform {
namespace {
constexpr Uint32 kLoopDelayMs = 4;
constexpr int32_t kCloseButtonCode = kKeyClose;

struct DisplaySize {
    int32_t width = 0;
    int32_t height = 0;
};

// The usable bounds of a display, once SDL's video is up.
std::optional<DisplaySize> UsableBounds(int displayIndex) {
    SDL_Rect bounds{};
    if (displayIndex < 0 || SDL_GetDisplayUsableBounds(displayIndex, &bounds) != 0 ||
        bounds.w < 1 || bounds.h < 1)
        return std::nullopt;
    return DisplaySize{bounds.w, bounds.h};
}

enum class Display { None, Headless, Present };

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Decided before SDL is asked: with no driver chosen and no display to talk to,
// SDL would fall back to an offscreen driver (and libwayland may print).
Display FindDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && *driver != '\0') {
        const bool headless =
            SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0;
        return headless ? Display::Headless : Display::Present;
    }
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") ? Display::Present : Display::None;
}

// Brings up SDL's video on the display the environment names, and on no other:
// with a display set but unreachable, SDL would go on to a driver without one
// (offscreen, KMS) and the window would never get a key.
bool InitVideo() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C ends the program as usual
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr || *chosen == '\0') {
        const bool x11 = IsSet("DISPLAY"), wayland = IsSet("WAYLAND_DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    }
    // A busy display server refuses new connections for a moment (its queue of
    // them full): a few more tries before the display counts as unreachable.
    constexpr int kAttempts = 5;
    constexpr Uint32 kPauseMs = 100;
    for (int attempt = 1;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        if (attempt == kAttempts) return false;
        SDL_Delay(kPauseMs);
    }
}

bool IsModifierOnly(SDL_Scancode code) {
    return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_MODE;
}

// The SDL objects of one window, made and destroyed on the window's thread.
class SdlWindow {
public:
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow() {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }

    // The window is shown only once the renderer exists: a renderer may have to
    // recreate the window it is given, which would flash a first one on screen.
    bool Create(const Screen& screen, const std::string& title) {
        window_ =
            SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             screen.width, screen.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr) return false;
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) return false;
        // No alpha channel: copied pixels carry alpha 0 and must still show.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     screen.width, screen.height);
        if (texture_ == nullptr) return false;
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0,
                               255);  // around a framebuffer smaller than the window
        SDL_ShowWindow(window_);
        SDL_StartTextInput();  // the characters keys yield (shift+a: 'A')
        width_ = windowWidth_ = screen.width;
        height_ = windowHeight_ = screen.height;
        return true;
    }

    // The window's size changed (the user, a window manager, fullscreen): told to
    // the program, which may give the screen that size.
    void Resized(Screen& screen) {
        SDL_GetWindowSizeInPixels(window_, &windowWidth_, &windowHeight_);
        RaiseEvent(screen, {kEventResize, 0, windowWidth_, windowHeight_, 0});
    }

    // Takes a fullscreen change asked for; the caller holds the facility's lock.
    // On X11 the window fills the display itself, without its border, as window
    // managers take such a window for fullscreen, and as a bare X server shows it
    // too (SDL's fullscreen there needs a window manager to act on its request,
    // while SDL reports the new size at once); elsewhere SDL's fullscreen.
    void FollowFullscreen(Screen& screen) {
        const std::optional<bool> fullscreen = TakeNewFullscreen(screen);
        if (!fullscreen || *fullscreen == fullscreen_) return;
        fullscreen_ = *fullscreen;
        if (fullscreen_) {
            SDL_GetWindowPosition(window_, &before_.x, &before_.y);
            SDL_GetWindowSize(window_, &before_.w, &before_.h);
            SDL_Rect display{};
            byHand_ = !SdlFullscreenServes() &&
                      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) == 0;
            if (!byHand_) {
                SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
                return;
            }
            SDL_SetWindowBordered(window_, SDL_FALSE);
            SDL_SetWindowPosition(window_, display.x, display.y);
            SDL_SetWindowSize(window_, display.w, display.h);
        } else if (byHand_) {
            byHand_ = false;
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, before_.w, before_.h);
            SDL_SetWindowPosition(window_, before_.x, before_.y);
        } else {
            SDL_SetWindowFullscreen(window_, 0);
        }
    }

    static bool SdlFullscreenServes() {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver == nullptr || std::strcmp(driver, "x11") != 0;
    }

    // The display the window is on.
    std::optional<DisplaySize> Display() const {
        return UsableBounds(SDL_GetWindowDisplayIndex(window_));
    }

    // Takes a title set since the last look; the caller holds the facility's lock.
    void FollowTitle(Screen& screen) {
        if (const std::optional<std::string> title = TakeNewTitle(screen))
            SDL_SetWindowTitle(window_, title->c_str());
        FollowFullscreen(screen);
    }

    // Makes the texture the screen's size after ResizeScreen, and the window too
    // unless it has that size already (the screen follows a resize of the window)
    // or fills the display; the caller holds the facility's lock. False when no
    // texture could be had.
    bool FollowSize(const Screen& screen) {
        if (screen.width == width_ && screen.height == height_) return true;
        SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     screen.width, screen.height);
        if (texture_ == nullptr) return false;
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        const bool fits = screen.width == windowWidth_ && screen.height == windowHeight_;
        if (!fits && !fullscreen_) {
            SDL_SetWindowSize(window_, screen.width, screen.height);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        width_ = screen.width;
        height_ = screen.height;
        return true;
    }

    // Copies the dirty rows into the texture under the facility's lock; true
    // when there were any.
    bool UpdateTexture(Screen& screen) {
        std::lock_guard<std::mutex> guard(FacilityLock());
        FollowTitle(screen);
        if (!FollowSize(screen)) return false;
        const RowRange rows = TakeDirtyRows(screen);
        if (rows.Empty()) return false;
        const SDL_Rect area{0, rows.top, screen.width, rows.bottom - rows.top + 1};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, &area, &pixels, &pitch) != 0) return false;
        ConvertRowsToXRGB(screen, rows, pixels, pitch);
        SDL_UnlockTexture(texture_);
        return true;
    }

    // The framebuffer pixel for pixel from the window's top-left corner, never
    // stretched: a window of another size shows black around it, or a part of it.
    void Present() {
        SDL_RenderClear(renderer_);
        const SDL_Rect area{0, 0, width_, height_};
        SDL_RenderCopy(renderer_, texture_, nullptr, &area);
        SDL_RenderPresent(renderer_);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t width_ = 0;  // the texture's size
    int32_t height_ = 0;
    int windowWidth_ = 0;  // the window's drawing area, in pixels
    int windowHeight_ = 0;
    bool fullscreen_ = false;
    bool byHand_ = false;         // filling the display without the window manager
    Uint64 fullscreenAsked_ = 0;  // when, in SDL's ticks; 0 once settled
    SDL_Rect before_{};           // the window's place before it filled the display
};

// A keycode that stands for a character, which text input may then refine.
bool IsCharacterKey(SDL_Keycode code) {
    return code >= SDLK_SPACE && code != SDLK_DELETE && (code & SDLK_SCANCODE_MASK) == 0;
}

// The code point the UTF-8 text starts with, or 0 for empty or broken text.
int32_t FirstCodePoint(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[0];
    const int length = lead < 0x80         ? 1
                       : lead >> 5 == 0x06 ? 2
                       : lead >> 4 == 0x0E ? 3
                       : lead >> 3 == 0x1E ? 4
                                           : 0;
    if (length == 0) return 0;
    int32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (bytes[i] >> 6 != 2) return 0;
        code = code << 6 | (bytes[i] & 0x3F);
    }
    return code;
}

// Turns key presses into queued codes. A character key waits for the text input
// event SDL sends right after it, which tells the character the key yields with
// its modifiers; without one (ctrl+a), its keycode is queued. Text that follows
// no character key (a keypad digit, an input method's composition) is not a key
// of its own and is left out.
class KeyReader {
public:
    void KeyDown(Screen& screen, SDL_Keycode code) {
        Flush(screen);
        if (IsCharacterKey(code))
            pending_ = static_cast<int32_t>(code);
        else
            RaiseKey(screen, static_cast<int32_t>(code));
    }

    void Text(Screen& screen, const char* text) {
        if (!pending_) return;
        const int32_t character = FirstCodePoint(text);
        RaiseKey(screen, character != 0 ? character : *pending_);
        pending_.reset();
    }

    // Queues a character key that got no text.
    void Flush(Screen& screen) {
        if (pending_) RaiseKey(screen, *pending_);
        pending_.reset();
    }

private:
    std::optional<int32_t> pending_;
};

// The wheel and the left button's drags, with the pointer where they happen.
void HandlePointer(Screen& screen, const SDL_Event& event) {
    if (event.type == SDL_MOUSEWHEEL) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        const int32_t steps =
            event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (steps != 0) RaiseEvent(screen, {kEventWheel, 0, x, y, steps});
    } else if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
               event.button.button == SDL_BUTTON_LEFT) {
        const int32_t type = event.type == SDL_MOUSEBUTTONDOWN ? kEventButtonDown : kEventButtonUp;
        RaiseEvent(screen, {type, 0, event.button.x, event.button.y, 0});
    } else if (event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK) != 0) {
        RaiseEvent(screen, {kEventPointerMove, 0, event.motion.x, event.motion.y, 0});
    }
}

bool IsPointerEvent(Uint32 type) {
    return type == SDL_MOUSEWHEEL || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP ||
           type == SDL_MOUSEMOTION;
}

// Handles the pending events; true when the window needs drawing again.
bool HandleEvents(Screen& screen, SdlWindow& window) {
    static KeyReader keys;  // used by the window's thread only
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (IsPointerEvent(event.type)) {
            keys.Flush(screen);
            HandlePointer(screen, event);
        } else if (event.type == SDL_WINDOWEVENT &&
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            keys.Flush(screen);
            window.Resized(screen);
            redraw = true;
        } else if (event.type == SDL_KEYDOWN && !IsModifierOnly(event.key.keysym.scancode)) {
            keys.KeyDown(screen, event.key.keysym.sym);
        } else if (event.type == SDL_TEXTINPUT) {
            keys.Text(screen, event.text.text);
        } else if (event.type == SDL_QUIT ||
                   (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            keys.Flush(screen);
            RaiseKey(screen, kCloseButtonCode);
        } else if (event.type == SDL_WINDOWEVENT) {
            redraw = true;  // exposed, shown, moved, ...: draw the texture again
        }
    }
    keys.Flush(screen);  // a key's text comes in the same batch as the key
    return redraw;
}

class WindowThread {
public:
    ~WindowThread() { Close(); }

    // True once the thread has its window; false (and no thread) otherwise.
    bool Open(Screen& screen) {
        stop_ = false;
        std::promise<bool> made;
        std::future<bool> outcome = made.get_future();
        thread_ = std::thread(&WindowThread::Run, this, std::ref(screen),
                              TitleFromPath(ExecutablePath()), std::move(made));
        if (outcome.get()) return true;
        thread_.join();
        return false;
    }

    // The usable size of the window's display, when a window is up.
    std::optional<DisplaySize> Display() {
        std::lock_guard<std::mutex> guard(FacilityLock());
        return thread_.joinable() ? display_ : std::nullopt;
    }

    bool Close() {
        if (!thread_.joinable()) return true;
        if (thread_.get_id() == std::this_thread::get_id()) {
            // exit() called on the window's own thread (Xlib does so on a fatal
            // error): it cannot join itself.
            thread_.detach();
            return false;
        }
        stop_ = true;
        thread_.join();
        return true;
    }

private:
    void Run(Screen& screen, std::string title, std::promise<bool> made) {
        if (!InitVideo()) {
            made.set_value(false);
            return;
        }
        {
            SdlWindow window;
            const bool ok = window.Create(screen, title);
            if (ok) SetDisplay(window.Display());
            made.set_value(ok);
            if (ok) Loop(screen, window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }

    void Loop(Screen& screen, SdlWindow& window) {
        while (!stop_) {
            const bool redraw = HandleEvents(screen, window);
            if (window.UpdateTexture(screen) || redraw) window.Present();
            SDL_Delay(kLoopDelayMs);
        }
    }

    void SetDisplay(std::optional<DisplaySize> display) {
        std::lock_guard<std::mutex> guard(FacilityLock());
        display_ = display;
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::optional<DisplaySize> display_;  // guarded by FacilityLock()
};

WindowThread windowThread;
}  // namespace

WindowOutcome OpenWindow(Screen& screen) {
    const Display display = FindDisplay();
    if (display == Display::None) return WindowOutcome::NoWindow;
    const bool made = windowThread.Open(screen);
    if (display == Display::Headless) return WindowOutcome::NoKeys;  // framebuffer works anyway
    return made ? WindowOutcome::KeysArrive : WindowOutcome::NoWindow;
}

bool CloseWindow() {
    return windowThread.Close();
}

// With a window up, its display as the window's thread found it; otherwise SDL's
// video is brought up on this thread for the question and shut down again.
bool UsableDisplaySize(int32_t& width, int32_t& height) {
    std::optional<DisplaySize> display = windowThread.Display();
    if (!display) {
        if (FindDisplay() != Display::Present) return false;
        if (!InitVideo()) return false;
        display = UsableBounds(0);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    if (!display) return false;
    width = display->width;
    height = display->height;
    return true;
}


}  // namespace platform
