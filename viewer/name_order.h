#pragma once
// The order a folder's pictures are shown in: by name as people read it, runs of
// digits by their value ("scan2" before "scan10"), letters without regard to case.
#include <string_view>

namespace viewer {

// A strict weak order; names equal in it are ordered by their bytes, so that
// distinct names never tie.
bool NameOrderLess(std::string_view left, std::string_view right);

}  // namespace viewer
