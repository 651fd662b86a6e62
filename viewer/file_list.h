#pragma once
// The pictures a run shows, from its arguments: a file as given; a folder its
// picture files in name order: those with a picture's extension, whether they
// read or not (a file that fails keeps its place and says why when reached), and
// those whose bytes a reader recognises. With `recursive`, subfolders too.
#include <string>
#include <vector>

namespace viewer {

struct FileList {
    std::vector<std::string> paths;
    std::vector<std::string> problems;  // "FOLDER: why", one per folder not read
};

FileList ListPictures(const std::vector<std::string>& arguments, bool recursive = false);

// Whether a file name ends in an extension of a format the library reads.
bool HasPictureExtension(const std::string& name);

}  // namespace viewer
