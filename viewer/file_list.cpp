/*
 * Turns the arguments into one list of paths, in the order given. A folder is walked, filtered to
 * pictures, sorted on its own and appended as a block; anything else is appended unchecked. A
 * folder whose walk ends in an error adds a line to the problems and no paths.
 */
#include "viewer/file_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "viewer/name_order.h"
#include "viewer/picture_format.h"

namespace viewer {
namespace {
namespace fs = std::filesystem;

// The extensions of the formats the library reads, lower case.
constexpr const char* kPictureExtensions[] = {
    "png", "apng", "jpg",  "jpeg", "jpe",  "jfif", "bmp", "dib",  "gif", "psd", "pic", "pnm",
    "ppm", "pgm",  "pbm",  "pam",  "hdr",  "tga",  "dds", "ico",  "cur", "pcx", "lbm", "iff",
    "xcf", "webp", "avif", "jxl",  "heic", "heif", "tif", "tiff", "qoi", "xpm", "svg",
};

// Judged by the last component alone. A path without one, such as "pics/", counts as hidden too.
bool IsHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.empty() || name[0] == '.';
}

// The extension is tried first because it needs only the name; PictureFormat is asked only when
// that fails.
bool IsPicture(const fs::path& path) {
    return HasPictureExtension(path.filename().string()) || PictureFormat(path.string()) != nullptr;
}

// Regular files (links followed) not hidden, that are pictures, in name order (by
// their path below the folder); with `recursive` the subfolders' too, hidden
// folders left out.
void AddFolder(const std::string& folder, bool recursive, FileList& list) {
    std::error_code error;
    const fs::path base(folder);
    std::vector<std::string> names;
    // Names are kept relative to the folder, so that the sort compares "sub/a.png" and not the
    // prefix they share; the folder is put back in front afterwards.
    const auto consider = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (!IsHidden(entry.path()) && entry.is_regular_file(ignored) && IsPicture(entry.path()))
            names.push_back(entry.path().lexically_relative(base).string());
    };
    if (recursive) {
        fs::recursive_directory_iterator entries(
            base, fs::directory_options::skip_permission_denied, error);
        // increment reports through `error` instead of throwing, so the error is tested before the
        // entry is used.
        for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
            std::error_code ignored;
            // This must come before the increment, which is what would descend into the folder. A
            // hidden file goes to consider, which turns it away.
            if (IsHidden(entries->path()) && entries->is_directory(ignored))
                entries.disable_recursion_pending();
            else
                consider(*entries);
        }
    } else {
        fs::directory_iterator entries(base, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error))
            consider(*entries);
    }
    // The names gathered before the error are dropped with this return.
    if (error) {
        list.problems.push_back(folder + ": " + error.message());
        return;
    }
    std::sort(names.begin(), names.end(), NameOrderLess);
    for (const std::string& name : names) list.paths.push_back((base / name).string());
}

}  // namespace

bool HasPictureExtension(const std::string& name) {
    // The last dot counts: "a.b.PNG" gives "png". A leading dot starts a hidden name, so ".png"
    // has no extension, and "name." gives an empty one that matches nothing.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char may hold for bytes above 127.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(kPictureExtensions), std::end(kPictureExtensions),
                       [&](const char* known) { return extension == known; });
}

FileList ListPictures(const std::vector<std::string>& arguments, bool recursive) {
    FileList list;
    for (const std::string& argument : arguments) {
        // With an error code a missing path yields false instead of an exception, and so is listed
        // as a file.
        std::error_code error;
        if (fs::is_directory(argument, error))
            AddFolder(argument, recursive, list);
        else
            list.paths.push_back(argument);  // a file that fails to load is reported then
    }
    return list;
}

}  // namespace viewer
