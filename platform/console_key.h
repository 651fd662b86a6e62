#pragma once
// Waiting for one key on the console. A terminal is switched to reading single
// key presses without echo for the wait (and restored after it); a Windows
// console gives one key press (console_key_win32.cpp); a pipe or file gives one
// byte.
#include <cstdint>

namespace platform {

constexpr int32_t kConsoleTimedOut = -1;
constexpr int32_t kConsoleEndOfInput = -2;  // end of input or a read error
constexpr int kStandardInputFd = 0;         // the C library's stdin, on either system

// Waits on fd for up to timeoutMs milliseconds (negative: no limit). Returns the
// byte read (0..255), kConsoleTimedOut or kConsoleEndOfInput.
int32_t WaitConsoleKey(int fd, int32_t timeoutMs);

}  // namespace platform
