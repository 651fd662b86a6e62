#pragma once
// A picture as the viewer holds it: a still, or an animation played through the
// library's frame reader, one frame in memory at a time (the first one kept, so
// that a still is told from an animation without reading it twice).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imagelib/imagelib.h"
#include "viewer/pixels.h"

namespace viewer {

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using ImagePtr = std::unique_ptr<ImageHeader, ImageDeleter>;

struct ReaderCloser {
    void operator()(ImageAnimationReader* reader) const { CloseAnimation(reader); }
};
using ReaderPtr = std::unique_ptr<ImageAnimationReader, ReaderCloser>;

class Picture {
public:
    // The file's first frame, and whether a second follows; null when it cannot be read.
    static std::optional<Picture> Open(const std::string& path);
    // A still picture as the library loads it with `options` (upright, in sRGB,
    // into a box); null when it cannot be read.
    static std::optional<Picture> Still(const std::string& path, const ImageLoadOptions& options);

    PixelView Frame() const { return shown_; }
    int32_t DelayMs() const { return delayMs_; }
    bool Animated() const { return reader_ != nullptr; }
    int32_t LoopCount() const { return loopCount_; }  // 0 for ever
    // Counts up with every frame shown, so that a view made of one is known.
    std::size_t FrameNumber() const { return number_; }
    // The next frame; after the last, the first again when `again`, else the
    // last stays. A frame that fails to read ends the play there.
    enum class Step { Next, Again, Stopped };
    Step Advance(bool again);

    std::string format;    // lower case, or empty
    Size fullSize;         // the picture's own size, upright, whatever was loaded
    bool reduced = false;  // loaded smaller than fullSize, into a box

private:
    void Restart();
    void ShowFirst();

    std::string path_;
    ImagePtr still_;    // a still's pixels, when loaded as one
    ReaderPtr reader_;  // open while the picture is an animation
    PixelBlock first_;
    int32_t firstDelayMs_ = 0;
    PixelView shown_;
    int32_t delayMs_ = 0;
    int32_t loopCount_ = 0;
    std::size_t number_ = 0;
    ImageHeader* frame_ = nullptr;  // the reader's buffer
    int32_t pendingDelayMs_ = 0;
    bool secondRead_ = false;  // the reader's buffer holds the second frame, unshown
};

struct LoadResult {
    std::optional<Picture> picture;
    std::string status;  // why it failed, when it did
};

// The picture at `path`: an animation played as stored; a still upright and in
// sRGB, loaded into `box` (0 sides: at full size) when it is larger.
LoadResult LoadPicture(const std::string& path, Size box = {});

// The rows of a 32-bit image buffer, borrowed.
PixelView ViewOf(const ImageHeader* image);

}  // namespace viewer
