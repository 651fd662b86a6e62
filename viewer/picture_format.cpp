// The format of a picture file, as the library's size query names it.
#include "viewer/picture_format.h"

#include <cstring>
#include <string_view>

#include "imagelib/imagelib.h"

namespace viewer {
namespace {

bool EndsWithTga(std::string_view path) {
    if (path.size() < 4) return false;
    const std::string_view end = path.substr(path.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 't' && (end[2] | 0x20) == 'g' &&
           (end[3] | 0x20) == 'a';
}

}  // namespace

// TGA has no signature: a file the library can only read as TGA counts as one only
// by its name, so that a folder's other files are not taken for pictures.
const char* PictureFormat(const std::string& path) {
    const char* format = GetImageFileFormat(path.c_str());
    if (format != nullptr && std::strcmp(format, "tga") == 0 && !EndsWithTga(path)) return nullptr;
    return format;
}

}  // namespace viewer
