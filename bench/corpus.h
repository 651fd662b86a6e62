#pragma once
// The pictures the benchmark runs on: photographs, and pictures generated from one
// of them in the other formats, each held in memory as its file's bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class Kind { Jpeg, Png, Bmp, Tga, Other };

struct Picture {
    std::string name;  // file name without folder
    std::string path;
    Kind kind = Kind::Other;
    bool progressive = false;  // JPEG only
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
};

const char* KindName(Kind kind);

// Every picture file of the folders (not recursive), sorted by name within each
// folder; files no decoder reads are left out.
std::vector<Picture> LoadCorpus(const std::vector<std::string>& folders);

}  // namespace bench
