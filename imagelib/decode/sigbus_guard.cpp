#include "imagelib/decode/sigbus_guard.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace imagelib::decode {
namespace {

// One slot a mapping: the handler reads them without a lock (only lock-free
// atomics are safe in a signal handler). Loads beyond the slots read the file.
constexpr int kSlots = 64;

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // 0: not guarding
    std::atomic<bool> cut{false};
};

Slot slots[kSlots];
struct sigaction previous {};
uintptr_t pageSize = 4096;
bool installed = false;

// Not ours: to the program's own handler, or ended as without a handler.
void PassOn(int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) return previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        return previous.sa_handler(signal);
    }
    // The default action: the read that faulted faults again on return, and ends
    // the process with SIGBUS.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
}

void OnSigbus(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
        if (end == 0 || address < begin || address >= end) continue;
        const uintptr_t page = address & ~(pageSize - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        slot.cut.store(true, std::memory_order_relaxed);
        return;
    }
    PassOn(signal, info, context);
}

bool InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnSigbus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        installed = sigaction(SIGBUS, &action, &previous) == 0;
    });
    return installed;
}

}  // namespace

SigbusGuard::SigbusGuard(const void* begin, std::size_t size) {
    if (!InstallOnce()) return;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        if (slot.taken.exchange(true, std::memory_order_acquire)) continue;
        const auto first = reinterpret_cast<uintptr_t>(begin);
        slot.cut.store(false, std::memory_order_relaxed);
        slot.begin.store(first, std::memory_order_relaxed);
        slot.end.store((first + size + pageSize - 1) & ~(pageSize - 1), std::memory_order_release);
        slot_ = i;
        return;
    }
}

SigbusGuard::~SigbusGuard() {
    if (slot_ < 0) return;
    Slot& slot = slots[slot_];
    slot.end.store(0, std::memory_order_release);
    slot.begin.store(0, std::memory_order_relaxed);
    slot.taken.store(false, std::memory_order_release);
}

bool SigbusGuard::Cut() const {
    return slot_ >= 0 && slots[slot_].cut.load(std::memory_order_relaxed);
}

}  // namespace imagelib::decode
