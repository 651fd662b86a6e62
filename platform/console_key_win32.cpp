// Waiting for one key on the Windows console. A console gives one key press,
// read as an input event, so that neither line editing nor echo is involved; a
// pipe or a file gives one byte.
#include "platform/console_key.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

namespace platform {
namespace {
constexpr unsigned char kEscape = 0x1B;
constexpr DWORD kPipePollMs = 10;

using Clock = std::chrono::steady_clock;

// The milliseconds left until the deadline, INFINITE for no limit.
class Deadline {
public:
    explicit Deadline(int32_t timeoutMs)
        : unlimited_(timeoutMs < 0),
          end_(Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0))) {}
    DWORD Left() const {
        if (unlimited_) return INFINITE;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return static_cast<DWORD>(std::max<long long>(left, 0));
    }

private:
    bool unlimited_;
    Clock::time_point end_;
};

bool IsModifierOnly(WORD virtualKey) {
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: return true;
        default: return false;
    }
}

// The byte a key press gives: its character in the console's code page (the
// first byte of it), or Escape for a key without one (an arrow), as a terminal's
// escape sequence starts. -1 for an event that is no key press.
int32_t KeyByte(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return -1;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown || IsModifierOnly(key.wVirtualKeyCode)) return -1;
    const wchar_t character = key.uChar.UnicodeChar;
    if (character == 0) return kEscape;
    char bytes[8];
    const int length = WideCharToMultiByte(GetConsoleCP(), 0, &character, 1, bytes, sizeof bytes,
                                           nullptr, nullptr);
    return length > 0 ? static_cast<unsigned char>(bytes[0]) : '?';
}

int32_t WaitConsoleInput(HANDLE input, const Deadline& deadline) {
    for (;;) {
        const DWORD waited = WaitForSingleObject(input, deadline.Left());
        if (waited == WAIT_TIMEOUT) return kConsoleTimedOut;
        if (waited != WAIT_OBJECT_0) return kConsoleEndOfInput;
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got) || got != 1) return kConsoleEndOfInput;
        const int32_t byte = KeyByte(record);
        if (byte >= 0) return byte;
    }
}

int32_t ReadOneByte(HANDLE input) {
    unsigned char byte = 0;
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr) || got != 1) return kConsoleEndOfInput;
    return byte;
}

// A pipe cannot be waited on: it is looked at until a byte is there, the writer
// has gone (end of input) or the time is up.
int32_t WaitPipeByte(HANDLE input, const Deadline& deadline) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
            return kConsoleEndOfInput;
        if (available > 0) return ReadOneByte(input);
        const DWORD left = deadline.Left();
        if (left == 0) return kConsoleTimedOut;
        Sleep(std::min(left, kPipePollMs));
    }
}
}  // namespace

int32_t WaitConsoleKey(int fd, int32_t timeoutMs) {
    if (fd < 0) return kConsoleEndOfInput;
    const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (input == INVALID_HANDLE_VALUE || input == nullptr) return kConsoleEndOfInput;
    const Deadline deadline(timeoutMs);
    DWORD mode = 0;
    switch (GetFileType(input)) {
        case FILE_TYPE_CHAR:
            if (GetConsoleMode(input, &mode)) return WaitConsoleInput(input, deadline);
            return ReadOneByte(input);  // a device such as NUL
        case FILE_TYPE_PIPE: return WaitPipeByte(input, deadline);
        default: return ReadOneByte(input);  // a file: its next byte, or its end
    }
}

}  // namespace platform
