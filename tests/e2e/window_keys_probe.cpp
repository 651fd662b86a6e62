// Reports what WaitKey returns for keys typed into a real window, for
// window_keys_e2e.py. Opens a 64 × 64 screen, waits for a line on standard input
// (the keys are typed meanwhile, before any WaitKey call), then prints the code of
// each key WaitKey(2000) returns, one a line, until it times out, and then how
// long WaitKey(0) and WaitKey(100) take with no key: "waits <ms> <ms>".
// Exit code 1: no screen.
#include <chrono>
#include <cstdio>

#include "imagelib/imagelib.h"

namespace {
long long MillisecondsOf(int32_t timeout) {
    const auto start = std::chrono::steady_clock::now();
    const int32_t key = WaitKey(timeout);
    const auto took = std::chrono::steady_clock::now() - start;
    if (key != -1) std::printf("unexpected key %d\n", key);
    return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}
}  // namespace

int main() {
    if (OpenScreen(64, 64, 32, 1, 0, 0) != 0) return 1;
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
    for (int32_t key; (key = WaitKey(2000)) != -1;) std::printf("%d\n", key);
    const long long none = MillisecondsOf(0);
    const long long brief = MillisecondsOf(100);
    std::printf("waits %lld %lld\n", none, brief);
    CloseScreen();
    return 0;
}
