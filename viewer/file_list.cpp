#include "viewer/file_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "viewer/name_order.h"
#include "viewer/picture_format.h"

namespace viewer {
namespace {
namespace fs = std::filesystem;

// Regular files (links followed) not hidden, of a known format, in name order;
// sub-folders are not entered.
void AddFolder(const std::string& folder, FileList& list) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    std::vector<std::string> names;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        std::error_code ignored;
        if (name.empty() || name[0] == '.' || !entries->is_regular_file(ignored)) continue;
        if (PictureFormat(entries->path().string()) != nullptr) names.push_back(name);
    }
    if (error) {
        list.problems.push_back(folder + ": " + error.message());
        return;
    }
    std::sort(names.begin(), names.end(), NameOrderLess);
    const fs::path base(folder);
    for (const std::string& name : names) list.paths.push_back((base / name).string());
}

}  // namespace

FileList ListPictures(const std::vector<std::string>& arguments) {
    FileList list;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_directory(argument, error))
            AddFolder(argument, list);
        else
            list.paths.push_back(argument);  // a file that fails to load is reported then
    }
    return list;
}

}  // namespace viewer
