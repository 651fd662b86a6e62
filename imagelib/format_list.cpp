// GetImageFormats: the formats this build reads and writes, from the format rows
// (cmake/formats.cmake), in the readers' order.
#include <string>
#include <vector>

#include "imagelib/formats.h"  // generated from cmake/formats.cmake
#include "imagelib/imagelib.h"

namespace {

struct FormatRow {
    const char* name;
    bool reads;
    bool writes;
    const char* extensions;  // without dots, separated by spaces
};

constexpr FormatRow kRows[] = {
#define IMAGELIB_FORMAT_ROW(name, kind, built, reads, writes, extensions) \
    {#name, reads != 0, writes != 0, extensions},
    IMAGELIB_FORMATS(IMAGELIB_FORMAT_ROW)
#undef IMAGELIB_FORMAT_ROW
};

// ".jpg .jpeg" for "jpg jpeg".
std::string Dotted(const char* extensions) {
    std::string dotted = ".";
    for (const char* c = extensions; *c != '\0'; ++c) {
        dotted += *c;
        if (*c == ' ') dotted += '.';
    }
    return dotted;
}

// The entries point into the texts, which live as long as the process.
struct FormatTable {
    std::vector<std::string> extensions;
    std::vector<ImageFormatInfo> entries;

    FormatTable() {
        extensions.reserve(std::size(kRows));
        for (const FormatRow& row : kRows) {
            if (!row.reads && !row.writes) continue;
            extensions.push_back(row.writes ? Dotted(row.extensions) : "");
            entries.push_back(
                {row.name, row.reads ? 1 : 0, row.writes ? 1 : 0, extensions.back().c_str()});
        }
    }
};

}  // namespace

const ImageFormatInfo* GetImageFormats(int32_t* count) {
    static const FormatTable table;
    if (count != nullptr) *count = static_cast<int32_t>(table.entries.size());
    return table.entries.data();
}
