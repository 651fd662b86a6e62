#include "viewer/picture.h"

#include "viewer/picture_format.h"

namespace viewer {
namespace {

// The first (or only) picture of the file. An animation loader plugs in here:
// each of its frames becomes a Frame with its delay, and its loop count goes to
// the picture; the rest of the viewer already plays frames.
struct AnimationDeleter {
    void operator()(ImageAnimation* animation) const { DestroyAnimation(animation); }
};

// Every frame of an animation (one for a still picture), the frames taken over from
// the library's animation: its frame count set to 0, DestroyAnimation releases only
// the arrays.
std::optional<Picture> LoadFrames(const std::string& path) {
    std::unique_ptr<ImageAnimation, AnimationDeleter> animation(
        LoadRGBAAnimationFile(path.c_str()));
    if (!animation) return std::nullopt;
    Picture picture;
    picture.loopCount = animation->loopCount;
    for (int32_t i = 0; i < animation->frameCount; ++i)
        picture.frames.push_back({ImagePtr(animation->frames[i]), animation->delays[i]});
    animation->frameCount = 0;
    return picture;
}

}  // namespace

LoadResult LoadPicture(const std::string& path) {
    std::optional<Picture> picture = LoadFrames(path);
    if (!picture) {
        const char* message = GetLastImageMessage();
        return {std::nullopt, message != nullptr ? message : "the picture could not be read"};
    }
    const char* format = PictureFormat(path);
    picture->format = format != nullptr ? format : "";
    return {std::move(picture), {}};
}

}  // namespace viewer
