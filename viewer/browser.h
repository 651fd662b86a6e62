#pragma once
// The run with files: the pictures one at a time in a window sized to each,
// zoomed, turned and moved by keys (see keys.h) and the mouse, the window's size
// followed when the user or a window manager changes it; without a window,
// titles on standard output and keys from standard input.
#include <string>
#include <vector>

namespace viewer {

// The exit code: 0 when every picture shown could be read, 1 otherwise.
int RunBrowser(const std::vector<std::string>& arguments, bool recursive = false);

}  // namespace viewer
