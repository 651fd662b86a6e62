// ReadImageTextFile, ReadImageTextMemory, SetImageSaveText: a picture's title,
// author, description, copyright and creation time, read and written.
#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/input_bytes.h"
#include "imagelib/decode/picture_text.h"
#include "imagelib/encode/picture_text_writer.h"
#include "imagelib/imagelib.h"

namespace imagelib {
namespace {

// One block of the standard heap: the ImageText, then its strings.
ImageText* Handed(const decode::PictureText& text) {
    const std::string* fields[] = {&text.title, &text.author, &text.description, &text.copyright,
                                   &text.created};
    std::size_t bytes = sizeof(ImageText);
    // One byte more for each terminating zero: a title of "Sea" and four empty fields need 4 + 4 =
    // 8 bytes behind the struct.
    for (const std::string* field : fields) bytes += field->size() + 1;
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) return nullptr;
    auto* out = new (block) ImageText;
    // Same order as the fields above, since the loop pairs the two arrays by index.
    const char** slots[] = {&out->title, &out->author, &out->description, &out->copyright,
                            &out->created};
    char* at = block + sizeof(ImageText);
    for (int i = 0; i < 5; ++i) {
        // The copy includes the terminator, so an empty field becomes a pointer to an empty
        // string, not null. The strings need no alignment and follow each other without gaps.
        std::memcpy(at, fields[i]->c_str(), fields[i]->size() + 1);
        *slots[i] = at;
        at += fields[i]->size() + 1;
    }
    return out;
}

// Null stands both for a picture without text and for memory running out; the catch keeps a failed
// string allocation from leaving the library as an exception.
ImageText* Read(decode::Bytes bytes) {
    try {
        decode::PictureText text;
        return decode::ReadPictureText(bytes, text) ? Handed(text) : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

}  // namespace imagelib

using namespace imagelib;

ImageText* ReadImageTextFile(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    decode::FileBytes file(fileName);
    if (decode::ReadForDecode(file, true).status != decode::ReadStatus::Decoded) return nullptr;
    // The view is read while the file object still lives; the result holds its own copies and
    // outlasts it.
    return Read(file.View());
}

ImageText* ReadImageTextMemory(const void* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) return nullptr;
    return Read(decode::Bytes(static_cast<const uint8_t*>(buffer), std::size_t(size)));
}

int32_t SetImageSaveText(const ImageText* text) {
    try {
        encode::TextFields fields;
        if (text != nullptr) {
            auto copy = [](const char* value) {
                return std::string(value != nullptr ? value : "");
            };
            // All copies are made in a local first, so an allocation that fails here leaves the
            // earlier save text as it was. A null text skips this and puts empty fields in its
            // place; a null member counts as an empty string.
            fields = {copy(text->title), copy(text->author), copy(text->description),
                      copy(text->copyright), copy(text->created)};
        }
        encode::ThreadSaveText() = std::move(fields);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
