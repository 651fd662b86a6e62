#pragma once
// The pictures a run shows, from its arguments: a file as given, a folder its
// picture files (those whose format PictureFormat knows) in name order.
#include <string>
#include <vector>

namespace viewer {

struct FileList {
    std::vector<std::string> paths;
    std::vector<std::string> problems;  // "FOLDER: why", one per folder not read
};

FileList ListPictures(const std::vector<std::string>& arguments);

}  // namespace viewer
