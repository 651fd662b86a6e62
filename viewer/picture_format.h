#pragma once
// A picture file's format as the library's readers tell it from the first bytes.
#include <string>

namespace viewer {

// The lower-case name of the format whose signature the file starts with ("png",
// "jpeg", ...), or null when it cannot be read or carries none. TGA has no
// signature: a file counts as TGA only when its name ends in ".tga".
const char* PictureFormat(const std::string& path);

}  // namespace viewer
