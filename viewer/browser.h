#pragma once
// The run with files: the pictures one at a time in a window sized to each,
// turned and scrolled by keys (see keys.h); without a window, titles on standard
// output and keys from standard input.
#include <string>
#include <vector>

namespace viewer {

// The exit code: 0 when every picture shown could be read, 1 otherwise.
int RunBrowser(const std::vector<std::string>& arguments);

}  // namespace viewer
