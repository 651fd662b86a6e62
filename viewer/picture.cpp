#include "viewer/picture.h"

#include "viewer/picture_format.h"

namespace viewer {
namespace {

// The first (or only) picture of the file. An animation loader plugs in here:
// each of its frames becomes a Frame with its delay, and its loop count goes to
// the picture; the rest of the viewer already plays frames.
std::optional<std::vector<Frame>> LoadFrames(const std::string& path) {
    ImagePtr image(LoadRGBAFile(path.c_str()));
    if (!image) return std::nullopt;
    std::vector<Frame> frames;
    frames.push_back({std::move(image), 0});
    return frames;
}

}  // namespace

LoadResult LoadPicture(const std::string& path) {
    std::optional<std::vector<Frame>> frames = LoadFrames(path);
    if (!frames) {
        const char* message = GetLastImageMessage();
        return {std::nullopt, message != nullptr ? message : "the picture could not be read"};
    }
    const char* format = PictureFormat(path);
    return {Picture{std::move(*frames), 0, format != nullptr ? format : ""}, {}};
}

}  // namespace viewer
