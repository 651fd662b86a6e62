/*
 * Builds the window's title by joining its parts with a spaced dash, and cuts a path down to its
 * last part. Both title functions write the position through the same helper.
 */
#include "viewer/title.h"

namespace viewer {
namespace {
constexpr std::string_view kDash = " \u2014 ";   // em dash between the parts
constexpr std::string_view kTimes = " \u00D7 ";  // multiplication sign

std::string Position(int32_t position, int32_t count) {
    return std::to_string(position) + "/" + std::to_string(count);
}
}  // namespace

std::string PictureTitle(const TitleFacts& facts) {
    std::string title(facts.name);
    title += kDash;
    title += std::to_string(facts.width);
    title += kTimes;
    title += std::to_string(facts.height);
    title += kDash;
    title += facts.format.empty() ? std::string_view("unknown") : facts.format;
    title += kDash;
    title += Position(facts.position, facts.count);
    if (facts.zoomPercent > 0) {
        title += kDash;
        title += std::to_string(facts.zoomPercent) + "%";
    }
    if (facts.paused) title += " (paused)";
    return title;
}

std::string FailureTitle(std::string_view name, std::string_view status, int32_t position,
                         int32_t count) {
    std::string title(name);
    title += kDash;
    title += status;
    title += kDash;
    title += Position(position, count);
    return title;
}

// The result is a view into the caller's characters, so these must outlive it. Trailing slashes go
// first, so "a/b/" gives "b"; the loop stops at one character, so "/" stays "/" instead of
// becoming empty. A path without a slash comes back whole.
std::string_view FileName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace viewer
