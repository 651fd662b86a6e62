/*
 * Keeps one software framebuffer and passes it, with its pending changes, between the program
 * thread and the window. OpenScreen fills the single static Screen and hands it to OpenWindow.
 * From then on drawing reaches the window as a range of dirty rows, title and fullscreen requests
 * wait in optionals until they are taken, and input comes back through the event queue, which the
 * wait calls poll. FacilityLock() guards this shared state. Without a window that delivers keys,
 * the waits read the console instead.
 */
#include "platform/screen.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "imagelib/core/allocator.h"
#include "imagelib/core/byte_order.h"
#include "imagelib/core/pixel_convert.h"
#include "platform/console_key.h"
#include "platform/graphics.h"
#include "platform/result.h"
#include "platform/window.h"

namespace platform {
namespace {
// Opaque black as the bytes blue, green, red, alpha.
constexpr uint32_t kBlack32 = imagelib::NativeWordOfLe32(0xFF000000u);
constexpr auto kKeyPollInterval = std::chrono::milliseconds(50);
constexpr auto kEventPollInterval = std::chrono::milliseconds(10);

// The same object serves each opening: it is reset by assignment, so its address stays valid while
// its contents change.
Screen& ScreenStorage() {
    static Screen screen;
    return screen;
}

// Program-thread state: whether a screen is open and whether it can get keys.
bool screenOpen = false;
// Set from OpenWindow's outcome; while false, WaitKey and WaitScreenEvent read standard input even
// if a window is open.
bool screenGetsKeys = false;

void FillBlack(uint8_t* pixels, int64_t bytes, int32_t bpp) {
    // Zero bytes are black both as a grey level and as a 5-6-5 word; 4-byte pixels need alpha
    // 0xFF, hence the word-by-word fill below.
    if (bpp != 4) {
        std::memset(pixels, 0, static_cast<std::size_t>(bytes));
        return;
    }
    for (int64_t offset = 0; offset < bytes; offset += 4)
        std::memcpy(pixels + offset, &kBlack32, 4);
}

uint32_t GreyToXRGB(uint8_t level) {
    // Repeats the level in all three colour bytes: 0x80 gives 0x00808080.
    return level * 0x010101u;
}

uint32_t RGB565ToXRGB(uint16_t pixel) {
    const imagelib::Rgb8 wide = imagelib::WidenRGB565(pixel);
    return uint32_t{wide.red} << 16 | uint32_t{wide.green} << 8 | wide.blue;
}

void ConvertRow(const uint8_t* source, uint32_t* dest, int32_t width, int32_t bpp) {
    if (bpp == 4) {
        for (int32_t x = 0; x < width; ++x) {
            // Blue, green, red, alpha bytes in; native 0x00RRGGBB words out.
            dest[x] = imagelib::LoadLe32(source + 4 * x) & 0x00FFFFFFu;
        }
    } else if (bpp == 2) {
        for (int32_t x = 0; x < width; ++x) {
            uint16_t pixel;  // a native 5-6-5 word
            // memcpy reads the word without assuming that the byte pointer is aligned for it.
            std::memcpy(&pixel, source + 2 * x, 2);
            dest[x] = RGB565ToXRGB(pixel);
        }
    } else {
        for (int32_t x = 0; x < width; ++x) dest[x] = GreyToXRGB(source[x]);
    }
}

void RegisterCloseAtExit() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Joins the window's thread when the program ends through exit() with a
    // screen still open, before the backend's statics are destroyed.
    std::atexit(CloseScreen);
}
}  // namespace

std::mutex& FacilityLock() {
    static std::mutex lock;
    return lock;
}

Screen* CurrentScreen() {
    // Reads the flag without the lock, which is why only the program thread may call this.
    return screenOpen ? &ScreenStorage() : nullptr;
}

int32_t ScreenBytesPerPixel(int32_t depth) {
    switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24:
        case 32: return 4;
        default: return 0;
    }
}

void MarkRowsDirty(Screen& screen, RowRange rows) {
    // Merging an empty range would widen the result: 10..20 joined with the default 0..-1 would
    // become 0..20.
    if (rows.Empty()) return;
    // The same holds the other way round: an empty 0..-1 joined with 5..7 would give 0..7, so the
    // new rows replace it.
    if (screen.dirty.Empty()) {
        screen.dirty = rows;
        return;
    }
    // One range covers everything, rows between included: 2..4 and 10..12 become 2..12.
    screen.dirty.top = std::min(screen.dirty.top, rows.top);
    screen.dirty.bottom = std::max(screen.dirty.bottom, rows.bottom);
}

RowRange TakeDirtyRows(Screen& screen) {
    const RowRange rows = screen.dirty;
    screen.dirty = RowRange{};
    return rows;
}

void ConvertRowsToXRGB(const Screen& screen, RowRange rows, void* dest, int32_t destPitch) {
    auto* out = static_cast<uint8_t*>(dest);
    for (int32_t y = rows.top; y <= rows.bottom; ++y) {
        // Rows are not clamped, so they must lie within the framebuffer. The source is indexed by
        // screen row, the destination from rows.top; the products are 64 bits wide.
        ConvertRow(screen.pixels + int64_t{y} * screen.pitch,
                   reinterpret_cast<uint32_t*>(out + int64_t{y - rows.top} * destPitch),
                   screen.width, screen.bpp);
    }
}

bool KeyQueue::Push(int32_t code) {
    return PushEvent({kEventKey, code, 0, 0, 0});
}

bool KeyQueue::PushEvent(const ScreenEvent& event) {
    // Only the newest entry can be replaced, so order is kept: move, key, move stays three
    // entries. This comes before the capacity check, so a move can still update the last entry of
    // a full queue.
    if (count_ > 0 && (event.type == kEventPointerMove || event.type == kEventResize)) {
        // The queue is a ring: with first_ 60 and count_ 10 the newest entry is at (60 + 10 - 1) %
        // 64 = 5 and the next free slot at 6.
        ScreenEvent& last = events_[static_cast<std::size_t>((first_ + count_ - 1) % kCapacity)];
        if (last.type == event.type) {
            last = event;
            return true;
        }
    }
    if (count_ == kCapacity) return false;
    events_[static_cast<std::size_t>((first_ + count_) % kCapacity)] = event;
    ++count_;
    return true;
}

std::optional<ScreenEvent> KeyQueue::PopEvent() {
    if (count_ == 0) return std::nullopt;
    const ScreenEvent event = events_[static_cast<std::size_t>(first_)];
    first_ = (first_ + 1) % kCapacity;
    --count_;
    return event;
}

std::optional<int32_t> KeyQueue::Pop() {
    while (const std::optional<ScreenEvent> event = PopEvent())
        if (event->type == kEventKey) return event->key;
    return std::nullopt;
}

std::optional<std::string> TakeNewTitle(Screen& screen) {
    std::optional<std::string> title = std::move(screen.newTitle);
    // Moving from an optional leaves it holding a moved-from string, so without this reset the
    // next call would report a title again.
    screen.newTitle.reset();
    return title;
}

// The lock is not recursive: calling this while holding it would deadlock. Keys are queued whether
// or not wantsEvents is set.
void RaiseKey(Screen& screen, int32_t code) {
    std::lock_guard<std::mutex> guard(FacilityLock());
    screen.keys.Push(code);
}

void RaiseEvent(Screen& screen, const ScreenEvent& event) {
    std::lock_guard<std::mutex> guard(FacilityLock());
    // wantsEvents is false until the first WaitScreenEvent on this screen, so a program that only
    // calls WaitKey does not get its queue filled with pointer moves.
    if (screen.wantsEvents) screen.keys.PushEvent(event);
}

std::optional<bool> TakeNewFullscreen(Screen& screen) {
    const std::optional<bool> fullscreen = screen.newFullscreen;
    screen.newFullscreen.reset();
    return fullscreen;
}

namespace {
// Polls the queue every `interval` until `take`, called under the lock, finds
// what it waits for (true) or the time is up (false).
template <typename Take>
bool PollQueue(int32_t timeoutMs, std::chrono::milliseconds interval, Take take) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        {
            // The guard's scope ends before the sleep; held longer, it would keep the window from
            // queueing the very event awaited.
            std::lock_guard<std::mutex> guard(FacilityLock());
            // Looking comes before the time check, so a timeout of 0 still looks once, and there
            // is a last look after the final sleep.
            if (take()) return true;
        }
        if (timeoutMs < 0) {
            std::this_thread::sleep_for(interval);
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // The last sleep is cut to the time left: 120 ms at an interval of 50 ms sleeps about 50,
        // 50 and 20.
        std::this_thread::sleep_for(std::min<Clock::duration>(interval, deadline - now));
    }
}
}  // namespace

// Every 10 ms, so that a drag follows the pointer.
bool WaitWindowEvent(Screen& screen, int32_t timeoutMs, ScreenEvent& event) {
    return PollQueue(timeoutMs, kEventPollInterval, [&] {
        // Set inside the callback because that runs under the lock; it stays set until the Screen
        // is reset.
        screen.wantsEvents = true;
        const std::optional<ScreenEvent> next = screen.keys.PopEvent();
        if (next) event = *next;
        return next.has_value();
    });
}

// Polls the queue every 50 ms.
int32_t WaitWindowKey(Screen& screen, int32_t timeoutMs) {
    int32_t key = -1;
    PollQueue(timeoutMs, kKeyPollInterval, [&] {
        const std::optional<int32_t> code = screen.keys.Pop();
        if (code) key = *code;
        // Tests that a key came, not its value, since 0 is a valid code (the close button).
        return code.has_value();
    });
    return key;
}

}  // namespace platform

using platform::Screen;

namespace platform {
namespace {
// A black framebuffer of width × height pixels of bpp bytes, or null (with
// *status 1 or 4).
uint8_t* NewFramebuffer(int32_t width, int32_t height, int32_t bpp, int32_t* status) {
    const int64_t bytes = int64_t{width} * bpp * height;
    *status = Code(Result::NoMemory);
    // A 30000 × 20000 screen at 4 bytes needs 2,400,000,000 bytes, above the int32_t maximum of
    // 2,147,483,647, and is refused with status 4.
    if (bytes > std::numeric_limits<int32_t>::max()) return nullptr;
    auto* pixels = static_cast<uint8_t*>(imagelib::Allocate(static_cast<std::size_t>(bytes)));
    if (pixels != nullptr) FillBlack(pixels, bytes, bpp);
    return pixels;
}
}  // namespace
}  // namespace platform

extern "C" int32_t OpenScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                              int32_t flags, int32_t refresh) {
    // One framebuffer serves any page count; flags and refresh select nothing here.
    (void)pages, (void)flags, (void)refresh;
    const int32_t bpp = platform::ScreenBytesPerPixel(depth);
    using platform::Code, platform::Result;
    if (width < 1 || height < 1 || bpp == 0) return Code(Result::BadArgument);
    // Arguments are checked first, so a bad call leaves an open screen alone; a failure after this
    // point does not bring the old screen back.
    CloseScreen();
    int32_t status = 0;
    uint8_t* pixels = platform::NewFramebuffer(width, height, bpp, &status);
    if (pixels == nullptr) return status;

    Screen& screen = platform::ScreenStorage();
    // Drops the events, title and fullscreen request left from an earlier screen.
    screen = Screen{};
    screen.width = width;
    screen.height = height;
    screen.depth = depth;
    screen.bpp = bpp;
    screen.pitch = width * bpp;
    screen.pixels = pixels;
    // Marks the whole black framebuffer as changed, so that the first update covers every row:
    // 0..479 for a height of 480.
    screen.dirty = platform::RowRange{0, height - 1};
    const platform::WindowOutcome outcome = platform::OpenWindow(screen);
    if (outcome == platform::WindowOutcome::NoWindow) {
        imagelib::Release(pixels);
        screen = Screen{};
        return Code(Result::BadArgument);
    }
    platform::screenOpen = true;
    platform::screenGetsKeys = outcome == platform::WindowOutcome::KeysArrive;
    platform::RegisterCloseAtExit();
    return Code(Result::Ok);
}

extern "C" void CloseScreen() {
    // The window is closed before the framebuffer is released, because its thread may still be
    // reading the pixels. If CloseWindow() returns false, nothing is released and the screen stays
    // open.
    if (!platform::screenOpen || !platform::CloseWindow()) return;
    Screen& screen = platform::ScreenStorage();
    imagelib::Release(screen.pixels);
    screen = Screen{};
    platform::screenOpen = false;
    platform::screenGetsKeys = false;
}

extern "C" int32_t ResizeScreen(int32_t width, int32_t height) {
    Screen* screen = platform::CurrentScreen();
    if (screen == nullptr || width < 1 || height < 1) return 1;
    int32_t status = 0;
    // Allocated and blackened before the lock is taken, which keeps the locked part short; on
    // failure the old framebuffer stays in use. The old picture is not copied over.
    uint8_t* pixels = platform::NewFramebuffer(width, height, screen->bpp, &status);
    if (pixels == nullptr) return status;
    uint8_t* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(platform::FacilityLock());
        old = screen->pixels;
        screen->pixels = pixels;
        screen->width = width;
        screen->height = height;
        screen->pitch = width * screen->bpp;
        // Replaces the pending range instead of merging: after shrinking from 480 to 240 rows, an
        // old 300..400 would lie outside the new framebuffer.
        screen->dirty = platform::RowRange{0, height - 1};
    }
    // Code that reads the pixels under the lock can no longer see the old pointer, so it can be
    // released outside it.
    imagelib::Release(old);
    return 0;
}

extern "C" int32_t SetScreenTitle(const char* title) {
    Screen* screen = platform::CurrentScreen();
    if (screen == nullptr || title == nullptr) return 1;
    std::lock_guard<std::mutex> guard(platform::FacilityLock());
    // Only leaves a request holding its own copy of the text; a second title set before the first
    // is taken replaces it.
    screen->newTitle = std::string(title);
    return 0;
}

extern "C" int32_t GetUsableDisplaySize(int32_t* width, int32_t* height) {
    int32_t usableWidth = 0;
    int32_t usableHeight = 0;
    // On failure the outputs are left untouched; on success either pointer may be null.
    if (!platform::UsableDisplaySize(usableWidth, usableHeight)) return 1;
    if (width != nullptr) *width = usableWidth;
    if (height != nullptr) *height = usableHeight;
    return 0;
}

extern "C" int32_t ReadScreen(void* dest, int32_t destPitch) {
    Screen* screen = platform::CurrentScreen();
    using platform::Code, platform::Result;
    // The pitch check keeps rows from overlapping in dest and also rejects negative values. A
    // 640-pixel row of 4 bytes needs at least 2560; dest must hold height rows.
    if (screen == nullptr || dest == nullptr || destPitch < screen->pitch)
        return Code(Result::BadArgument);
    std::lock_guard<std::mutex> guard(platform::FacilityLock());
    auto* out = static_cast<uint8_t*>(dest);
    for (int32_t y = 0; y < screen->height; ++y) {
        // Copies the pixels in the screen's own format; bytes beyond the screen's pitch in each
        // dest row are not written.
        std::memcpy(out + int64_t{y} * destPitch, screen->pixels + int64_t{y} * screen->pitch,
                    static_cast<std::size_t>(screen->pitch));
    }
    return Code(Result::Ok);
}

// With a window that delivers keys: the key's code (see the backend; 0 for the
// close button), or -1 on timeout. Otherwise one console key: its byte, or -1 on
// timeout or at the end of standard input.
extern "C" int32_t WaitKey(int32_t timeout) {
    Screen* screen = platform::CurrentScreen();
    if (screen != nullptr && platform::screenGetsKeys)
        return platform::WaitWindowKey(*screen, timeout);
    const int32_t key = platform::WaitConsoleKey(platform::kStandardInputFd, timeout);
    // Folds the console's timeout (-1) and end of input (-2) into one result.
    return key >= 0 ? key : -1;
}

extern "C" int32_t WaitScreenEvent(int32_t timeout, ScreenEvent* event) {
    if (event == nullptr) return 0;
    Screen* screen = platform::CurrentScreen();
    if (screen != nullptr && platform::screenGetsKeys)
        return platform::WaitWindowEvent(*screen, timeout, *event) ? 1 : 0;
    const int32_t key = platform::WaitConsoleKey(platform::kStandardInputFd, timeout);
    // End of input returns 0 just like a timeout, and *event keeps its old contents.
    if (key < 0) return 0;
    *event = ScreenEvent{kEventKey, key, 0, 0, 0};
    return 1;
}

extern "C" int32_t SetScreenFullscreen(int32_t fullscreen) {
    Screen* screen = platform::CurrentScreen();
    if (screen == nullptr) return 1;
    std::lock_guard<std::mutex> guard(platform::FacilityLock());
    // Stores the wish as true or false, while an empty optional means no request; the latest one
    // wins if several come before it is taken.
    screen->newFullscreen = fullscreen != 0;
    return 0;
}

extern "C" void EndProgram(int32_t code) {
    // Once this has closed the screen, the CloseScreen that exit() runs finds none open and
    // returns at once.
    CloseScreen();
    std::exit(code);
}
