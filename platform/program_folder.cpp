/*
 * Finds the running executable's path, cuts a folder or a window title out of it, and makes that
 * folder the current directory. ChangeToProgramFolder chains ExecutablePath, FolderOfPath and
 * EnterFolder. Failure travels as an empty text: an unknown path gives an empty folder, which is
 * not entered, so the call returns 1. The platform decides at compile time which ExecutablePath
 * and EnterFolder are built.
 */
#include "platform/program_folder.h"

#include "platform/graphics.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

#include "imagelib/core/win32_utf16.h"
#else
#include <unistd.h>

#include <climits>
#endif

#include <cctype>

namespace platform {
namespace {
std::size_t LastSeparator(std::string_view path) {
    return path.find_last_of("/\\");
}

bool IsDriveLetterAndColon(std::string_view text) {
    return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           (text[0] & 0x80) == 0 && text[1] == ':';
}
}  // namespace

#if defined(_WIN32)
// The path in UTF-8. A buffer the path fills entirely may have cut it: it grows.
std::string ExecutablePath() {
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<wchar_t> buffer(size);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return {};
        if (length < size) return imagelib::NarrowToUtf8(std::wstring(buffer.data(), length));
    }
    return {};
}

namespace {
bool EnterFolder(const std::string& folder) {
    const std::wstring wide = imagelib::WidenUtf8(folder.c_str());
    return !wide.empty() && SetCurrentDirectoryW(wide.c_str()) != 0;
}
}  // namespace
#else
std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink() adds no terminating zero and cuts a long path silently, so a length that fills
    // the buffer counts as possibly cut.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

namespace {
bool EnterFolder(const std::string& folder) {
    return !folder.empty() && chdir(folder.c_str()) == 0;
}
}  // namespace
#endif

std::string FolderOfPath(std::string_view path) {
    const std::size_t cut = LastSeparator(path);
    if (cut == std::string_view::npos) return {};
    std::string folder(path.substr(0, cut));
    if (folder.empty() && path[cut] == '/') return "/";
    // On Windows "C:" alone means the drive's current folder, not its root: "C:\tool.exe" is cut
    // to "C:" and becomes "C:\".
    if (IsDriveLetterAndColon(folder)) folder += '\\';
    return folder;
}

std::string TitleFromPath(std::string_view path) {
    const std::size_t cut = LastSeparator(path);
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const std::size_t dot = name.find_last_of('.');
    // "archive.tar.gz" gives "archive.tar"; a name whose only dot comes first gives the empty
    // text.
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace platform

extern "C" int32_t ChangeToProgramFolder(void) {
    return platform::EnterFolder(platform::FolderOfPath(platform::ExecutablePath())) ? 0 : 1;
}
