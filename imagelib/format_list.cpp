// GetImageFormats: the formats this build reads and writes, from the reader table
// and the encoder table.
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/decode/reader_table.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/imagelib.h"

namespace {

struct FormatRow {
    std::string name;
    bool reads = false;
    bool writes = false;
    std::string extensions;
};

FormatRow& RowFor(std::vector<FormatRow>& rows, const char* name) {
    for (FormatRow& row : rows)
        if (row.name == name) return row;
    FormatRow row;
    row.name = name;
    rows.push_back(row);
    return rows.back();
}

// The rows in the readers' order, formats only written after them; the entries
// point into the rows, which live as long as the process.
struct FormatTable {
    std::vector<FormatRow> rows;
    std::vector<ImageFormatInfo> entries;

    FormatTable() {
        for (const imagelib::decode::Reader* reader : imagelib::decode::Readers())
            RowFor(rows, reader->name).reads = true;
        for (const imagelib::encode::EncoderExtension& extension :
             imagelib::encode::EncoderExtensions()) {
            if (extension.encoder->encode == nullptr) continue;
            FormatRow& row = RowFor(rows, extension.encoder->name);
            row.writes = true;
            row.extensions += (row.extensions.empty() ? "" : " ") + std::string(extension.text);
        }
        for (const FormatRow& row : rows)
            entries.push_back(
                {row.name.c_str(), row.reads ? 1 : 0, row.writes ? 1 : 0, row.extensions.c_str()});
    }
};

}  // namespace

const ImageFormatInfo* GetImageFormats(int32_t* count) {
    static const FormatTable table;
    if (count != nullptr) *count = static_cast<int32_t>(table.entries.size());
    return table.entries.data();
}
