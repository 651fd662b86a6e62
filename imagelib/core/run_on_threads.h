#pragma once
// Work split into tasks run on several threads at once.
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "imagelib/core/thread_count.h"

namespace imagelib {

// task(0) .. task(count - 1): the first on the calling thread, the rest on threads
// of their own; a task whose thread cannot be started runs here instead.
template <typename Task>
void RunOnThreads(std::size_t count, const Task& task) {
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(count);
    } catch (const std::exception&) {
    }
    for (std::size_t i = 1; i < count; ++i) {
        try {
            helpers.emplace_back(task, i);
            CountThreadStarted();
        } catch (const std::exception&) {
            task(i);
        }
    }
    task(0);
    for (auto& helper : helpers) helper.join();
}

// The number of threads worth starting for work of `bytes`: one per `bytesEach`,
// at least one, at most `most` and UsableThreads().
inline std::size_t ThreadsFor(std::size_t bytes, std::size_t bytesEach, unsigned most) {
    const std::size_t wanted = bytes / bytesEach;
    if (wanted <= 1) return 1;  // too little work to pay for a thread
    unsigned cores = UsableThreads();
    cores = cores > most ? most : cores;
    return wanted > cores ? cores : wanted;
}

}  // namespace imagelib
