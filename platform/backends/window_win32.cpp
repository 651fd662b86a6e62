// The Win32 window backend: the window and its message loop live on a thread of
// their own, which queues the keys pressed and paints the framebuffer's changed
// rows. The window keeps an XRGB copy of the framebuffer; each turn of the loop
// converts the dirty rows into it and invalidates them, and WM_PAINT copies the
// invalidated part to the window with StretchDIBits.
//
// Key codes handed to WaitKey: for a key that yields a character, that character
// (WM_CHAR: shift+a gives 'A' = 65, Escape 27, Return 13, ctrl+a 1); for a key
// that yields none, the code the SDL backend gives for it (WM_KEYDOWN: the arrows,
// Home, End, Page Up and Down, Insert, F1 to F12 have bit 30 set; Delete is 127);
// 0 for the window's close button. Modifier keys alone do not count.
//
// As in the SDL build, SDL_VIDEODRIVER=dummy (or offscreen) asks for a screen
// without a window, so that scripts and tests run the same on both systems.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/core/win32_utf16.h"
#include "platform/program_folder.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace platform {
namespace {
constexpr DWORD kLoopDelayMs = 4;
constexpr int32_t kCloseButtonCode = 0;
constexpr wchar_t kClassName[] = L"imagelib_screen";
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;

// The SDL backend's codes for keys without a character: SDL_SCANCODE_* | 1 << 30.
constexpr int32_t kScancodeKey = 1 << 30;

struct SpecialKey {
    WPARAM virtualKey;
    int32_t code;
};

constexpr SpecialKey kSpecialKeys[] = {
    {VK_RIGHT, kScancodeKey | 79},  {VK_LEFT, kScancodeKey | 80},
    {VK_DOWN, kScancodeKey | 81},   {VK_UP, kScancodeKey | 82},
    {VK_INSERT, kScancodeKey | 73}, {VK_HOME, kScancodeKey | 74},
    {VK_PRIOR, kScancodeKey | 75},  {VK_DELETE, 127},
    {VK_END, kScancodeKey | 77},    {VK_NEXT, kScancodeKey | 78},
};

// The code of a key that yields no character, or -1 for any other key (whose
// character, if any, comes as WM_CHAR).
int32_t SpecialKeyCode(WPARAM virtualKey) {
    if (virtualKey >= VK_F1 && virtualKey <= VK_F12)
        return kScancodeKey | (58 + static_cast<int32_t>(virtualKey - VK_F1));
    for (const SpecialKey& key : kSpecialKeys)
        if (key.virtualKey == virtualKey) return key.code;
    return -1;
}

bool AsksForNoWindow() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr &&
           (_stricmp(driver, "dummy") == 0 || _stricmp(driver, "offscreen") == 0);
}

// One window and what it shows, used by the window's thread only.
class Win32Window {
public:
    explicit Win32Window(Screen& screen)
        : screen_(screen),
          shown_(static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height)),
          width_(screen.width),
          height_(screen.height) {}
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;
    ~Win32Window() {
        if (window_ != nullptr) DestroyWindow(window_);
    }

    bool Create(const std::string& title) {
        if (!RegisterClassOnce()) return false;
        RECT frame{0, 0, screen_.width, screen_.height};
        AdjustWindowRect(&frame, kWindowStyle, FALSE);  // the client area is the screen
        const std::wstring wideTitle = imagelib::WidenUtf8(title.c_str());
        window_ = CreateWindowExW(0, kClassName, wideTitle.c_str(), kWindowStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (window_ == nullptr) return false;
        ShowWindow(window_, SW_SHOWNORMAL);
        return true;
    }

    // Takes a new title and size (ResizeScreen), then converts the dirty rows into
    // the shown copy, under the facility's lock, and has them painted.
    void TakeChanges() {
        RowRange rows;
        std::optional<std::string> title;
        bool resized = false;
        std::optional<bool> fullscreen;
        {
            std::lock_guard<std::mutex> guard(FacilityLock());
            title = TakeNewTitle(screen_);
            fullscreen = TakeNewFullscreen(screen_);
            if (screen_.width != width_ || screen_.height != height_) {
                width_ = screen_.width;
                height_ = screen_.height;
                shown_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                              0);
                resized = true;
            }
            rows = TakeDirtyRows(screen_);
            if (!rows.Empty())
                ConvertRowsToXRGB(screen_, rows,
                                  shown_.data() + static_cast<std::size_t>(rows.top) *
                                                      static_cast<std::size_t>(width_),
                                  width_ * 4);
        }
        if (title) SetWindowTextW(window_, imagelib::WidenUtf8(title->c_str()).c_str());
        if (fullscreen && *fullscreen != fullscreen_) FollowFullscreen(*fullscreen);
        // The window follows the screen's size, unless it has that size already (the
        // screen follows the window) or fills the display.
        const bool fits = width_ == clientWidth_ && height_ == clientHeight_;
        if (resized && (fits || fullscreen_)) {
            InvalidateRect(window_, nullptr, FALSE);
            return;
        }
        if (resized) {
            RECT frame{0, 0, width_, height_};
            AdjustWindowRect(&frame, kWindowStyle, FALSE);
            SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(window_, nullptr, FALSE);
            return;
        }
        if (rows.Empty()) return;
        const RECT changed{0, rows.top, width_, rows.bottom + 1};
        InvalidateRect(window_, &changed, FALSE);
    }

private:
    // The window without its frame over its monitor, or back where it was.
    void FollowFullscreen(bool fullscreen) {
        fullscreen_ = fullscreen;
        if (fullscreen) {
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetWindowRect(window_, &before_);
            GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
            const RECT& area = monitor.rcMonitor;
            SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
            SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left,
                         area.bottom - area.top, SWP_FRAMECHANGED);
            return;
        }
        SetWindowLongPtrW(window_, GWL_STYLE, kWindowStyle | WS_VISIBLE);
        SetWindowPos(window_, nullptr, before_.left, before_.top, before_.right - before_.left,
                     before_.bottom - before_.top, SWP_FRAMECHANGED | SWP_NOZORDER);
    }

    // The pointer's place in the client area, from a mouse message's lParam.
    static int32_t PointerX(LPARAM lParam) { return static_cast<int16_t>(LOWORD(lParam)); }
    static int32_t PointerY(LPARAM lParam) { return static_cast<int16_t>(HIWORD(lParam)); }

    // The wheel, the left button's drags and the client area's new size.
    bool HandlePointer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_SIZE:
                if (wParam == SIZE_MINIMIZED || LOWORD(lParam) == 0 || HIWORD(lParam) == 0)
                    return true;
                clientWidth_ = LOWORD(lParam);
                clientHeight_ = HIWORD(lParam);
                RaiseEvent(screen_, {kEventResize, 0, clientWidth_, clientHeight_, 0});
                InvalidateRect(window, nullptr, FALSE);
                return true;
            case WM_MOUSEWHEEL: {
                POINT at{PointerX(lParam), PointerY(lParam)};  // screen coordinates here
                ScreenToClient(window, &at);
                const int32_t steps = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
                if (steps != 0) RaiseEvent(screen_, {kEventWheel, 0, at.x, at.y, steps});
                return true;
            }
            case WM_LBUTTONDOWN:
                SetCapture(window);
                RaiseEvent(screen_, {kEventButtonDown, 0, PointerX(lParam), PointerY(lParam), 0});
                return true;
            case WM_MOUSEMOVE:
                if ((wParam & MK_LBUTTON) != 0)
                    RaiseEvent(screen_,
                               {kEventPointerMove, 0, PointerX(lParam), PointerY(lParam), 0});
                return true;
            case WM_LBUTTONUP:
                ReleaseCapture();
                RaiseEvent(screen_, {kEventButtonUp, 0, PointerX(lParam), PointerY(lParam), 0});
                return true;
            default: return false;
        }
    }

    static bool RegisterClassOnce() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Win32Window::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.lpszClassName = kClassName;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && self->Handle(window, message, wParam, lParam)) return 0;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // True when the message is handled here.
    bool Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (HandlePointer(window, message, wParam, lParam)) return true;
        switch (message) {
            case WM_PAINT: Paint(window); return true;
            case WM_ERASEBKGND: return true;  // the paint covers every pixel
            case WM_CLOSE: RaiseKey(screen_, kCloseButtonCode); return true;
            case WM_CHAR: Character(static_cast<wchar_t>(wParam)); return true;
            case WM_KEYDOWN: {
                const int32_t code = SpecialKeyCode(wParam);
                if (code < 0) return false;
                RaiseKey(screen_, code);
                return true;
            }
            default: return false;
        }
    }

    // A character beyond the first plane comes as two WM_CHAR, a surrogate pair.
    void Character(wchar_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
            return;
        }
        int32_t code = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (highSurrogate_ == 0) return;
            code = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        }
        highSurrogate_ = 0;
        RaiseKey(screen_, code);
    }

    void Paint(HWND window) {
        PAINTSTRUCT paint;
        HDC device = BeginPaint(window, &paint);
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = width_;
        format.bmiHeader.biHeight = -height_;  // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        // The whole copy, clipped by the system to the invalidated part, pixel for
        // pixel; a larger client area is black beyond it.
        StretchDIBits(device, 0, 0, width_, height_, 0, 0, width_, height_, shown_.data(), &format,
                      DIB_RGB_COLORS, SRCCOPY);
        RECT client{};
        GetClientRect(window, &client);
        const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        const RECT right{width_, 0, client.right, client.bottom};
        const RECT below{0, height_, std::min<LONG>(width_, client.right), client.bottom};
        if (right.left < right.right) FillRect(device, &right, black);
        if (below.top < below.bottom) FillRect(device, &below, black);
        EndPaint(window, &paint);
    }

    Screen& screen_;
    std::vector<uint32_t> shown_;  // 0x00RRGGBB, as a 32-bit DIB wants it
    int32_t width_, height_;       // the shown copy's size: the screen's, as last taken
    HWND window_ = nullptr;
    wchar_t highSurrogate_ = 0;
    int32_t clientWidth_ = 0;  // the client area's size, as WM_SIZE last told it
    int32_t clientHeight_ = 0;
    bool fullscreen_ = false;
    RECT before_{};  // the window's place before it filled the display
};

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

    bool Close() {
        if (!thread_.joinable()) return true;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
            return false;
        }
        stop_ = true;
        thread_.join();
        return true;
    }

private:
    void Run(Screen& screen, std::string title, std::promise<bool> made) {
        Win32Window window(screen);
        const bool ok = window.Create(title);
        made.set_value(ok);
        if (ok) Loop(window);
    }

    // Messages as they come; at least every few milliseconds the framebuffer's
    // changes, as the program thread makes them without telling the window.
    void Loop(Win32Window& window) {
        while (!stop_) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kLoopDelayMs, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            window.TakeChanges();
        }
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
};

WindowThread windowThread;
}  // namespace

WindowOutcome OpenWindow(Screen& screen) {
    if (AsksForNoWindow()) return WindowOutcome::NoKeys;
    return windowThread.Open(screen) ? WindowOutcome::KeysArrive : WindowOutcome::NoWindow;
}

bool CloseWindow() {
    return windowThread.Close();
}

// The primary display's work area: the desktop less the task bar.
bool UsableDisplaySize(int32_t& width, int32_t& height) {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return false;
    width = area.right - area.left;
    height = area.bottom - area.top;
    return width > 0 && height > 0;
}

}  // namespace platform
