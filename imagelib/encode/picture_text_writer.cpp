#include "imagelib/encode/picture_text_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imagelib/core/crc32.h"
#include "imagelib/encode/byte_output.h"

namespace imagelib::encode {
namespace {

struct Field {
    const char* name;
    const std::string& value;
};

template <typename Each>
void ForEachField(const TextFields& text, Each each) {
    for (const Field& field :
         {Field{"Title", text.title}, Field{"Author", text.author},
          Field{"Description", text.description}, Field{"Copyright", text.copyright},
          Field{"Creation Time", text.created}})
        if (!field.value.empty()) each(field);
}

void PngChunks(ByteOutput& out, const TextFields& text) {
    ForEachField(text, [&](const Field& field) {
        const std::size_t start = out.Size() + 4;
        const std::size_t length = std::strlen(field.name) + 5 + field.value.size();
        out.PutBe32(uint32_t(length));
        out.Put("iTXt", 4);
        out.Put(field.name, std::strlen(field.name) + 1);
        out.Put("\0\0\0\0", 4);  // not compressed, no language, no translated keyword
        out.Put(field.value.data(), field.value.size());
        if (!out.Failed()) out.PutBe32(Crc32End(Crc32Add(Crc32Begin(), out.At(start), length + 4)));
    });
}

void GifComments(ByteOutput& out, const TextFields& text) {
    ForEachField(text, [&](const Field& field) {
        const std::string comment = std::string(field.name) + ": " + field.value;
        out.Put("\x21\xFE", 2);
        for (std::size_t at = 0; at < comment.size(); at += 255) {
            const std::size_t length = std::min<std::size_t>(255, comment.size() - at);
            out.Put(uint8_t(length));
            out.Put(comment.data() + at, length);
        }
        out.Put(0);
    });
}

}  // namespace

EncodedBytes WithText(const char* format, EncodedBytes file, const TextFields& text) {
    const bool png = std::strcmp(format, "png") == 0, gif = std::strcmp(format, "gif") == 0;
    if (text.Empty() || (!png && !gif) || file.Size() < 33) return file;
    // After PNG's signature and IHDR; after GIF's header, screen and global table.
    std::size_t at = png ? 33 : 13;
    if (gif && (file.Data()[10] & 0x80)) at += 3u << ((file.Data()[10] & 7) + 1);
    if (at > file.Size()) return file;
    ByteOutput out;
    out.Put(file.Data(), at);
    if (png)
        PngChunks(out, text);
    else
        GifComments(out, text);
    out.Put(file.Data() + at, file.Size() - at);
    return out.Finish();
}

}  // namespace imagelib::encode
