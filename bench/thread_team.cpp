/*
 * Runs numbered jobs on a fixed set of threads. Share posts a run under the lock and wakes the
 * helpers; caller and helpers then draw indices through TakeJobs until none remain. All run state
 * is shared, so calls to Share must not overlap.
 */
#include "thread_team.h"

#include <algorithm>
#include <system_error>

namespace bench {

ThreadTeam::ThreadTeam(unsigned size) {
    for (unsigned member = 1; member < size; ++member) {
        try {
            helpers_.emplace_back([this, member] { Serve(member); });
        } catch (const std::system_error&) {
            // Members stay numbered without gaps, so Size() still bounds them.
            break;
        }
    }
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void ThreadTeam::Share(unsigned threads, std::size_t count,
                       const std::function<void(std::size_t)>& job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        threads_ = std::clamp(threads, 1u, Size());
        // Counts helpers only: asking 8 threads of a team of 4 gives threads_ 4 and busy_ 3.
        busy_ = threads_ - 1;
        ++generation_;
    }
    wake_.notify_all();
    TakeJobs();
    std::unique_lock<std::mutex> guard(lock_);
    // Indices can run out while helpers are still inside the job, which the caller owns.
    done_.wait(guard, [this] { return busy_ == 0; });
    job_ = nullptr;
}

// The index is taken under the lock: a job lasts milliseconds, the lock far less.
void ThreadTeam::TakeJobs() {
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (next_ == count_) return;
            index = next_++;
        }
        (*job_)(index);
    }
}

void ThreadTeam::Serve(unsigned member) {
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            // The generation test stops a helper from joining the same run twice.
            wake_.wait(guard,
                       [&] { return ending_ || (generation_ != seen && member < threads_); });
            if (ending_) return;
            seen = generation_;
        }
        TakeJobs();
        std::lock_guard<std::mutex> guard(lock_);
        if (--busy_ == 0) done_.notify_one();
    }
}

}  // namespace bench
