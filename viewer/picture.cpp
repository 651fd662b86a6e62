/*
 * Loads a picture as an animation or a still, and steps an animation through its frames.
 * LoadPicture tries Open for formats that may animate and turns to Still when no second frame
 * turns up. An open reader is what marks a Picture as animated. The shown view owns no pixels: it
 * points into the first frame's copy, the reader's buffer or the still image, so it has to be set
 * anew whenever its source is replaced.
 */
#include "viewer/picture.h"

#include <cstring>

#include "viewer/picture_format.h"

namespace viewer {

PixelView ViewOf(const ImageHeader* image) {
    PixelView view;
    void* pixels = nullptr;
    GetImageInfo(image, &view.width, &view.height, nullptr, &view.pitch, &pixels, nullptr);
    view.pixels = static_cast<const uint8_t*>(pixels);
    return view;
}

namespace {

// Copied row by row, as the source's pitch may exceed the width; the copy has no gaps, with 4
// bytes a pixel. The sizes are widened to size_t before multiplying, so that large pictures do not
// overflow 32 bits.
PixelBlock Copy(const PixelView& view) {
    PixelBlock block{view.width, view.height, {}};
    block.bytes.resize(std::size_t(view.width) * std::size_t(view.height) * 4);
    for (int32_t y = 0; y < view.height; ++y)
        std::memcpy(block.bytes.data() + std::size_t(y) * view.width * 4, view.Row(y),
                    std::size_t(view.width) * 4);
    return block;
}

}  // namespace

std::optional<Picture> Picture::Open(const std::string& path) {
    ReaderPtr reader(OpenAnimationFile(path.c_str()));
    ImageHeader* frame = nullptr;
    int32_t delayMs = 0;
    if (!reader || ReadAnimationFrame(reader.get(), &frame, &delayMs) != 1) return std::nullopt;
    Picture picture;
    picture.path_ = path;
    GetAnimationInfo(reader.get(), nullptr, nullptr, &picture.loopCount_);
    // The copy has to be taken before the second read below, since the reader's buffer is used
    // again for later frames.
    picture.first_ = Copy(ViewOf(frame));
    picture.firstDelayMs_ = delayMs;
    picture.ShowFirst();
    // Only a second frame keeps the reader. Without one it closes on return, and Animated() is
    // false.
    if (ReadAnimationFrame(reader.get(), &picture.frame_, &picture.pendingDelayMs_) == 1) {
        picture.reader_ = std::move(reader);
        picture.secondRead_ = true;
    }
    return picture;
}

void Picture::ShowFirst() {
    shown_ = first_.View();
    delayMs_ = firstDelayMs_;
}

Picture::Step Picture::Advance(bool again) {
    // There is no reader for a still, nor after a Restart that failed.
    if (!reader_) return Step::Stopped;
    // Open and Restart have already read the second frame, so it is shown from the buffer without
    // another read, with the delay saved for it.
    if (secondRead_) {
        secondRead_ = false;
        ++number_;
        shown_ = ViewOf(frame_);
        delayMs_ = pendingDelayMs_;
        return Step::Next;
    }
    ImageHeader* frame = nullptr;
    int32_t delayMs = 0;
    if (ReadAnimationFrame(reader_.get(), &frame, &delayMs) == 1) {
        ++number_;
        frame_ = frame;
        shown_ = ViewOf(frame_);
        delayMs_ = delayMs;
        return Step::Next;
    }
    if (!again) return Step::Stopped;  // the reader's buffer keeps the last frame
    // The count goes on across the restart: three frames are numbered 0, 1 and 2, and the first
    // one shown again is 3.
    ++number_;
    Restart();
    return Step::Again;
}

// From the start again: the first frame is shown from its copy, and the reader is
// left holding the second.
void Picture::Restart() {
    // The view may still point into the old reader's buffer, so it moves to the copy before that
    // reader is closed.
    ShowFirst();
    reader_.reset(OpenAnimationFile(path_.c_str()));
    // The first read only skips the frame already shown from its copy; the second leaves its frame
    // and delay ready for Advance.
    if (reader_ && ReadAnimationFrame(reader_.get(), &frame_, nullptr) == 1 &&
        ReadAnimationFrame(reader_.get(), &frame_, &pendingDelayMs_) == 1) {
        secondRead_ = true;
        return;
    }
    reader_.reset();  // gone or changed: the first frame stays
}

std::optional<Picture> Picture::Still(const std::string& path, const ImageLoadOptions& options) {
    ImagePtr image(LoadRGBAFileWith(path.c_str(), &options));
    if (!image) return std::nullopt;
    Picture picture;
    picture.path_ = path;
    // The view stays valid after the move below, which hands over the pointer and leaves the
    // pixels in place.
    picture.shown_ = ViewOf(image.get());
    picture.still_ = std::move(image);
    return picture;
}

namespace {

// The formats whose files may hold an animation (the frame reader's).
bool MayAnimate(const char* format) {
    for (const char* animated : {"gif", "png", "webp", "avif", "ani"})
        if (format != nullptr && std::strcmp(format, animated) == 0) return true;
    return false;
}

// The picture's size upright, from its header and orientation.
Size UprightSize(const std::string& path) {
    // Orientations from 5 up swap the sides: 600 x 400 becomes 400 x 600. An unreadable header
    // gives an empty size, which LoadPicture replaces with the frame's.
    Size size;
    if (GetImageFileInfo(path.c_str(), &size.width, &size.height, nullptr) != 1) return {};
    return GetImageFileOrientation(path.c_str()) >= 5 ? Size{size.height, size.width} : size;
}

}  // namespace

LoadResult LoadPicture(const std::string& path, Size box) {
    const char* format = PictureFormat(path);
    std::optional<Picture> picture;
    if (MayAnimate(format)) picture = Picture::Open(path);
    // A still of a format that animates is loaded again, upright and into the box.
    if (!picture || !picture->Animated()) {
        const ImageLoadOptions options{kLoadApplyOrientation | kLoadConvertToSrgb, box.width,
                                       box.height};
        picture = Picture::Still(path, options);
    }
    if (!picture) {
        const char* message = GetLastImageMessage();
        return {std::nullopt, message != nullptr ? message : "the picture could not be read"};
    }
    // The format may be null, from which a std::string must not be built.
    picture->format = format != nullptr ? format : "";
    picture->fullSize = UprightSize(path);
    const PixelView frame = picture->Frame();
    if (picture->fullSize.width == 0) picture->fullSize = {frame.width, frame.height};
    // A frame 500 wide of a picture 4000 wide counts as reduced.
    picture->reduced = frame.width < picture->fullSize.width;
    return {std::move(picture), {}};
}

}  // namespace viewer
