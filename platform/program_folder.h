#pragma once
// The running executable's path, the folder it lies in, and the window title
// taken from it. The cuts are pure functions, so they work on any path form.
// ChangeToProgramFolder (platform/graphics.h) is the public call on top.
#include <string>
#include <string_view>

namespace platform {

// The full path of the running executable, or the empty text when unknown.
std::string ExecutablePath();

// The path cut at its last separator ('/' or '\'), the separator dropped. A path
// in the root folder gives "/"; a drive letter with its colon ("C:") gets a
// backslash ("C:\"); a path without any separator gives the empty text.
std::string FolderOfPath(std::string_view path);

// The file name (after the last separator) cut at its last '.'.
std::string TitleFromPath(std::string_view path);

}  // namespace platform
