/*
 * Scans from the start index itself; a start outside the list, or an empty list, yields nothing at
 * once.
 */
#include "viewer/navigation.h"

namespace viewer {

std::optional<int32_t> Seek(const std::vector<bool>& failed, int32_t from, int32_t step) {
    const auto count = static_cast<int32_t>(failed.size());
    for (int32_t i = from; i >= 0 && i < count; i += step)
        if (!failed[static_cast<std::size_t>(i)]) return i;
    return std::nullopt;
}

}  // namespace viewer
