#pragma once
// Threads started once for a whole case and reused by every run, so that a run
// times the work alone: no thread starts or ends inside it, and each thread keeps
// what it made in earlier runs (the library keeps a thread's last large blocks).
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class ThreadTeam {
public:
    // The calling thread and up to `size` - 1 helpers; fewer when a thread cannot
    // be started.
    explicit ThreadTeam(unsigned size);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    unsigned Size() const { return unsigned(helpers_.size()) + 1; }

    // Calls job(0) … job(count - 1) on the first `threads` members (the caller is
    // the first), each member taking the next index as it comes free: a member
    // the machine holds back takes fewer, and the run ends within one job of the
    // last member's work. Returns when every call has returned.
    void Share(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& job);

private:
    void Serve(unsigned member);
    void TakeJobs();

    std::vector<std::thread> helpers_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0, next_ = 0;
    unsigned threads_ = 0, busy_ = 0;
    unsigned long generation_ = 0;
    bool ending_ = false;
};

}  // namespace bench
