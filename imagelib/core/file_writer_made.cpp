// The file writer's made pieces (AppendMade). Bytes that must first be made, such
// as 24-bit pixels from 32-bit ones, cost their making on top of the system's
// write; for a large file a second thread makes one half of the buffer while this
// one writes the other, so that only the longer of the two counts. The writes stay
// on the calling thread: from another one the system took them measurably slower.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "imagelib/core/file_writer.h"

namespace imagelib {

// The buffer's two halves passed between the making thread and the writing one.
struct FileWriter::Handover {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t filled[2] = {0, 0};  // bytes of each half waiting to be written; 0: free
    bool finished = false;           // no further half will be filled
    bool failed = false;             // a write failed: nothing more need be made
};

bool FileWriter::AppendMade(std::size_t expected, void* maker, MakeFunction make) {
    if (failed_) return false;
    TakeLargeBuffer();
    if (expected < kOverlapLeast || capacity_ < kLargeBufferSize) return MakeHere(maker, make);
    if (used_ > capacity_ / 2 - kLeastRoom && !Flush()) return false;
    Handover handover;
    std::thread helper;
    try {
        helper = std::thread([&] { MakeHalves(handover, maker, make); });
    } catch (const std::exception&) {
        return MakeHere(maker, make);
    }
    WriteHalves(handover);
    helper.join();
    return !failed_;
}

bool FileWriter::MakeHere(void* maker, MakeFunction make) {
    for (;;) {
        if (capacity_ - used_ < kLeastRoom && !Flush()) return false;
        const std::size_t made = make(maker, buffer_ + used_, capacity_ - used_);
        if (made == 0) return true;
        used_ += made;
    }
}

// Fills the halves in turn, each once it has been written, until the maker has no
// more bytes or a write has failed. What was buffered before goes first.
void FileWriter::MakeHalves(Handover& handover, void* maker, MakeFunction make) {
    const std::size_t half = capacity_ / 2;
    std::size_t filled = used_;
    used_ = 0;
    bool more = true;
    for (int i = 0; more; i ^= 1) {
        {
            std::unique_lock<std::mutex> hold(handover.lock);
            handover.changed.wait(hold, [&] { return handover.filled[i] == 0 || handover.failed; });
            if (handover.failed) break;
        }
        uint8_t* piece = buffer_ + std::size_t(i) * half;
        while (more && half - filled >= kLeastRoom) {
            const std::size_t made = make(maker, piece + filled, half - filled);
            filled += made;
            more = made > 0;
        }
        {
            std::lock_guard<std::mutex> hold(handover.lock);
            handover.filled[i] = filled;
            handover.finished = !more;
        }
        handover.changed.notify_one();
        filled = 0;
    }
}

// Writes the halves in turn as they are filled, until the last or a failure.
void FileWriter::WriteHalves(Handover& handover) {
    const std::size_t half = capacity_ / 2;
    for (int i = 0;; i ^= 1) {
        std::size_t count = 0;
        {
            std::unique_lock<std::mutex> hold(handover.lock);
            handover.changed.wait(hold,
                                  [&] { return handover.filled[i] > 0 || handover.finished; });
            count = handover.filled[i];
        }
        if (count == 0) return;
        const bool written = WritePiece(buffer_ + std::size_t(i) * half, count);
        {
            std::lock_guard<std::mutex> hold(handover.lock);
            handover.filled[i] = 0;
            handover.failed = !written;
        }
        handover.changed.notify_one();
        if (!written) return;
    }
}

}  // namespace imagelib
