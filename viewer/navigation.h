#pragma once
// Moving through the list of pictures, past those known to have failed.
#include <cstdint>
#include <optional>
#include <vector>

namespace viewer {

// The first index from `from` on, in steps of `step` (+1 or -1), whose picture
// is not known to have failed; none when the list ends first.
std::optional<int32_t> Seek(const std::vector<bool>& failed, int32_t from, int32_t step);

}  // namespace viewer
