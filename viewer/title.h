#pragma once
// The window's title for a picture: "name — W × H — format — 3/12", with
// " — 150%" when it is not fitted into the window, or, for a picture that failed
// to load, "name — status text — 3/12".
#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {

struct TitleFacts {
    std::string_view name;  // the file's name, without its folder
    int32_t width = 0;
    int32_t height = 0;
    std::string_view format;  // lower case; empty when unknown
    int32_t position = 1;     // 1-based
    int32_t count = 1;
    bool paused = false;      // an animation held by the user
    int32_t zoomPercent = 0;  // the scale in percent; 0 when fitted
};

std::string PictureTitle(const TitleFacts& facts);
std::string FailureTitle(std::string_view name, std::string_view status, int32_t position,
                         int32_t count);

// The last part of a path: what follows its last '/' (a trailing '/' left out).
std::string_view FileName(std::string_view path);

}  // namespace viewer
