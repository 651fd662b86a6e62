// Until the library answers this itself, the reader table (reached through the
// static library) is asked directly.
#include "viewer/picture_format.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "imagelib/decode/reader_table.h"

namespace viewer {
namespace {

bool EndsWithTga(std::string_view path) {
    if (path.size() < 4) return false;
    const std::string_view end = path.substr(path.size() - 4);
    return end.size() == 4 && end[0] == '.' && (end[1] | 0x20) == 't' && (end[2] | 0x20) == 'g' &&
           (end[3] | 0x20) == 'a';
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

const char* PictureFormat(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return nullptr;
    uint8_t head[imagelib::decode::kSniffBytes];
    const std::size_t count = std::fread(head, 1, sizeof head, file.get());
    if (count == 0) return nullptr;
    const imagelib::decode::Reader* reader = imagelib::decode::FindReader({head, count});
    if (reader == nullptr) return nullptr;
    if (std::strcmp(reader->name, "tga") == 0 && !EndsWithTga(path)) return nullptr;
    return reader->name;
}

}  // namespace viewer
