#include "viewer/picture.h"

#include <cstring>

#include "viewer/picture_format.h"

namespace viewer {
namespace {

PixelView ViewOf(const ImageHeader* image) {
    PixelView view;
    void* pixels = nullptr;
    GetImageInfo(image, &view.width, &view.height, nullptr, &view.pitch, &pixels, nullptr);
    view.pixels = static_cast<const uint8_t*>(pixels);
    return view;
}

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
    picture.first_ = Copy(ViewOf(frame));
    picture.firstDelayMs_ = delayMs;
    picture.ShowFirst();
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
    if (!reader_) return Step::Stopped;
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
    ++number_;
    Restart();
    return Step::Again;
}

// From the start again: the first frame is shown from its copy, and the reader is
// left holding the second.
void Picture::Restart() {
    ShowFirst();
    reader_.reset(OpenAnimationFile(path_.c_str()));
    if (reader_ && ReadAnimationFrame(reader_.get(), &frame_, nullptr) == 1 &&
        ReadAnimationFrame(reader_.get(), &frame_, &pendingDelayMs_) == 1) {
        secondRead_ = true;
        return;
    }
    reader_.reset();  // gone or changed: the first frame stays
}

LoadResult LoadPicture(const std::string& path) {
    std::optional<Picture> picture = Picture::Open(path);
    if (!picture) {
        const char* message = GetLastImageMessage();
        return {std::nullopt, message != nullptr ? message : "the picture could not be read"};
    }
    const char* format = PictureFormat(path);
    picture->format = format != nullptr ? format : "";
    return {std::move(picture), {}};
}

}  // namespace viewer
