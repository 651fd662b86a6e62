#pragma once
// The screen: its geometry, the framebuffer, the rows changed since the window
// last showed them, the keys pressed and not yet taken, and the window's title.
// One lock guards the framebuffer, the dirty rows, the keys and the title. The
// geometry changes only on the program thread and under the lock (ResizeScreen):
// the program thread reads it freely, the window thread under the lock.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/graphics.h"

namespace platform {

// Inclusive rows; top > bottom is the empty range.
struct RowRange {
    int32_t top = 0;
    int32_t bottom = -1;
    bool Empty() const { return top > bottom; }
};

// The window's events not yet taken by WaitKey or WaitScreenEvent, oldest first,
// so that keys typed faster than the program waits for them are not lost. An
// event that comes while the queue is full is dropped; a pointer move or a resize
// right after another of its kind takes that one's place.
class KeyQueue {
public:
    static constexpr int32_t kCapacity = 64;
    bool Push(int32_t code);  // a key; false when full
    bool PushEvent(const ScreenEvent& event);
    std::optional<int32_t> Pop();  // the next key; events before it are dropped
    std::optional<ScreenEvent> PopEvent();

private:
    std::array<ScreenEvent, kCapacity> events_{};
    int32_t first_ = 0;
    int32_t count_ = 0;
};

struct Screen {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t bpp = 0;                      // bytes per pixel: 1, 2 or 4
    int32_t pitch = 0;                    // width × bpp: the framebuffer's rows lie back to back
    uint8_t* pixels = nullptr;            // guarded by FacilityLock()
    RowRange dirty;                       // guarded by FacilityLock()
    KeyQueue keys;                        // guarded by FacilityLock()
    std::optional<std::string> newTitle;  // guarded by FacilityLock(); set until shown
    bool wantsEvents = false;             // guarded by FacilityLock(): WaitScreenEvent called
    std::optional<bool> newFullscreen;    // guarded by FacilityLock(); set until applied
};

// The facility's one lock.
std::mutex& FacilityLock();

// The open screen, or null. Opened and closed by the program thread only.
Screen* CurrentScreen();

// Bytes per pixel of a screen depth: 1, 2, 4 and 8 give 1, 15 and 16 give 2,
// 24 and 32 give 4; any other depth gives 0.
int32_t ScreenBytesPerPixel(int32_t depth);

// The caller holds FacilityLock() for these three.
void MarkRowsDirty(Screen& screen, RowRange rows);
RowRange TakeDirtyRows(Screen& screen);
// Writes the given rows as 32-bit 0x00RRGGBB pixels, dest being the first of
// them; 1-byte pixels become grey levels, 2-byte ones are widened from 5-6-5.
void ConvertRowsToXRGB(const Screen& screen, RowRange rows, void* dest, int32_t destPitch);

// The title set since the window last took it, if any; the caller holds the lock.
std::optional<std::string> TakeNewTitle(Screen& screen);

// Queues a key's code; takes the lock.
void RaiseKey(Screen& screen, int32_t code);
// Queues an event other than a key when the program takes events; takes the lock.
void RaiseEvent(Screen& screen, const ScreenEvent& event);
// A fullscreen change asked since the window last took it; the caller holds the lock.
std::optional<bool> TakeNewFullscreen(Screen& screen);

// Takes the oldest queued key, waiting up to timeoutMs milliseconds (negative:
// no limit) for one; -1 when none came. A key queued before the call ends it at
// once; a timeout of 0 only looks.
int32_t WaitWindowKey(Screen& screen, int32_t timeoutMs);
// The same for any event: true with `event` set, false when none came.
bool WaitWindowEvent(Screen& screen, int32_t timeoutMs, ScreenEvent& event);

}  // namespace platform
