#include "platform/console_key.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {
namespace {
constexpr unsigned char kEscape = 0x1B;

// Puts a terminal into single-key mode (no line editing, no echo) for its
// lifetime; does nothing for a pipe or a file.
class SingleKeyMode {
public:
    explicit SingleKeyMode(int fd) : fd_(fd) {
        if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    ~SingleKeyMode() {
        if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    }
    SingleKeyMode(const SingleKeyMode&) = delete;
    SingleKeyMode& operator=(const SingleKeyMode&) = delete;
    bool Active() const { return active_; }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// Waits until fd is readable. True when it is (or has hung up, which the read
// then reports as end of input); false on timeout.
bool WaitReadable(int fd, int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, wait);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // let read() report the failure
    }
}

// A key such as an arrow sends an escape sequence; drop the rest of it so that
// it does not end the next wait.
void DropRestOfSequence(int fd) {
    unsigned char rest[16];
    pollfd entry{fd, POLLIN, 0};
    while (poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0 &&
           read(fd, rest, sizeof rest) == static_cast<ssize_t>(sizeof rest)) {
    }
}
}  // namespace

int32_t WaitConsoleKey(int fd, int32_t timeoutMs) {
    if (fd < 0) return kConsoleEndOfInput;  // poll() would ignore it and wait on
    const SingleKeyMode mode(fd);
    if (!WaitReadable(fd, timeoutMs)) return kConsoleTimedOut;
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) return kConsoleEndOfInput;
    if (mode.Active() && byte == kEscape) DropRestOfSequence(fd);
    return byte;
}

}  // namespace platform
