#pragma once
// A picture as the viewer holds it: one frame, or an animation's frames with
// their delays.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"

namespace viewer {

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using ImagePtr = std::unique_ptr<ImageHeader, ImageDeleter>;

struct Frame {
    ImagePtr image;       // a whole 32-bit image buffer, composited
    int32_t delayMs = 0;  // how long it stays before the next one
};

struct Picture {
    std::vector<Frame> frames;  // at least one
    int32_t loopCount = 0;      // times an animation plays; 0 for ever
    std::string format;         // lower case, or empty

    bool Animated() const { return frames.size() > 1; }
};

struct LoadResult {
    std::optional<Picture> picture;
    std::string status;  // why it failed, when it did
};

LoadResult LoadPicture(const std::string& path);

}  // namespace viewer
