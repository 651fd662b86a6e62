/*
 * Splits the loading between the thread that calls Get and one worker. Get moves the range of
 * wanted indices, drops what lies outside it, loads its own picture if need be and then wakes the
 * worker, which fetches missing neighbours one at a time. The shared state is touched under the
 * lock, while the slow loads run with it released.
 */
#include "viewer/picture_cache.h"

namespace viewer {

// The worker is the last member declared and so the last constructed: the thread starts when
// everything it uses exists.
PictureCache::PictureCache(int32_t count, Loader load)
    : count_(count), load_(std::move(load)), worker_(&PictureCache::Work, this) {}

PictureCache::~PictureCache() {
    {
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // going to sleep. The join then waits for a load under way to finish.
        const std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

// At index 0 of 10, only 0 and 1 are wanted. Before the first Get the current index is -1, so the
// worker already fetches picture 0.
bool PictureCache::Wanted(int32_t index) const {
    return index >= 0 && index < count_ && index >= current_ - 1 && index <= current_ + 1;
}

// The neighbour in the direction of travel first, then the other one.
std::optional<int32_t> PictureCache::NextToLoad() const {
    for (const int32_t index : {current_ + direction_, current_ - direction_})
        if (Wanted(index) && held_.count(index) == 0 && loading_ != index) return index;
    return std::nullopt;
}

LoadedPicture PictureCache::Get(int32_t index, int32_t direction) {
    std::unique_lock<std::mutex> guard(lock_);
    current_ = index;
    direction_ = direction < 0 ? -1 : 1;
    for (auto entry = held_.begin(); entry != held_.end();)
        entry = Wanted(entry->first) ? std::next(entry) : held_.erase(entry);
    // If the worker is loading this very index, its result is awaited and then found below.
    changed_.wait(guard, [&] { return loading_ != index; });
    auto found = held_.find(index);
    if (found == held_.end()) {
        loading_ = index;
        guard.unlock();
        LoadedPicture picture = load_(index);
        guard.lock();
        loading_.reset();
        found = held_.emplace(index, std::move(picture)).first;
    }
    // The shared pointer is copied under the lock; the caller's picture then lives on even when
    // its entry is erased.
    LoadedPicture picture = found->second;
    guard.unlock();
    changed_.notify_all();
    return picture;
}

void PictureCache::Forget(int32_t index) {
    const std::lock_guard<std::mutex> guard(lock_);
    held_.erase(index);
}

void PictureCache::Work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return stop_ || (!loading_ && NextToLoad()); });
        if (stop_) return;
        // The lock has been held since the condition was tested, so there is still an index to
        // take.
        const int32_t index = *NextToLoad();
        loading_ = index;
        guard.unlock();
        LoadedPicture picture = load_(index);
        guard.lock();
        loading_.reset();
        // Get may have moved on during the load, so the index is tested again.
        if (Wanted(index)) held_.emplace(index, std::move(picture));
        guard.unlock();
        picture.reset();  // one no longer wanted goes outside the lock
        changed_.notify_all();
        guard.lock();
    }
}

}  // namespace viewer
