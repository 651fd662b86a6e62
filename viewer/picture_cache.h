#pragma once
// The pictures around the one shown, decoded ahead on a worker thread: stepping
// to the next or the previous one finds it ready. At most three are held: the
// one shown and its two neighbours; any other is let go before a load starts.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "viewer/picture.h"

namespace viewer {

// Not const: an animation's frames are read as it plays.
using LoadedPicture = std::shared_ptr<LoadResult>;

class PictureCache {
public:
    // `load` is called on the worker and on the caller's thread, for indices 0 to
    // count - 1, never twice at once for one index.
    using Loader = std::function<LoadedPicture(int32_t index)>;
    static constexpr int32_t kHeld = 3;

    PictureCache(int32_t count, Loader load);
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // The picture at `index`: held already, or waited for when the worker is on it,
    // or loaded here. Its neighbours are loaded ahead, the one in `direction`
    // (+1 or -1) first; pictures further away are let go.
    LoadedPicture Get(int32_t index, int32_t direction);

    // Lets go of a held picture, to be loaded anew (at another size, say).
    void Forget(int32_t index);

private:
    bool Wanted(int32_t index) const;
    std::optional<int32_t> NextToLoad() const;
    void Work();

    const int32_t count_;
    const Loader load_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<int32_t, LoadedPicture> held_;  // guarded by lock_
    int32_t current_ = -1;                   // guarded by lock_
    int32_t direction_ = 1;                  // guarded by lock_
    std::optional<int32_t> loading_;         // guarded by lock_: the one being loaded
    bool stop_ = false;                      // guarded by lock_
    std::thread worker_;
};

}  // namespace viewer
