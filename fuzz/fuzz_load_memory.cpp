// LoadRGBAMemory on any bytes: every decoder behind it (JPEG, PNG, BMP, DDS, TGA,
// and whatever else the decoder layer takes). A returned image must be a well-formed
// 32-bit image buffer within the picture limit, every row of it readable; a refusal
// must leave a text. The picture's text is read too: its fields are texts.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "imagelib/core/image_block.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/imagelib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    if (ImageText* text = ReadImageTextMemory(data, static_cast<int32_t>(size))) {
        for (const char* field :
             {text->title, text->author, text->description, text->copyright, text->created})
            fuzz::Require(field != nullptr && std::strlen(field) <= 2 * size, "a text field");
        FreeMemory(text);
    }
    ImageHeader* image = LoadRGBAMemory(data, static_cast<int32_t>(size));
    const char* message = GetLastImageMessage();
    fuzz::Require(message != nullptr && message[0] != '\0', "a load ends with a text");
    if (image == nullptr) {
        fuzz::Require(std::strcmp(message, "LoadRGBAMemory() initialized") != 0,
                      "a refusal replaces the initial text");
        return 0;
    }
    fuzz::Require(std::strcmp(message, "LoadRGBAMemory() initialized") == 0,
                  "a success keeps the initial text");
    fuzz::Require(image->hdr == 7 && image->bpp == 4, "header mark and bpp");
    fuzz::Require(image->width >= 1 && image->height >= 1, "size at least 1 x 1");
    fuzz::Require(int64_t{image->width} * image->height <= imagelib::decode::kMaxPicturePixels,
                  "within the picture limit");
    fuzz::Require(image->pitch == imagelib::ImagePitch(image->width, 4), "pitch rule");
    fuzz::Require(reinterpret_cast<uintptr_t>(image) % 16 == 0, "header alignment");
    fuzz::ReadRows(imagelib::ImagePixels(image), int64_t{image->width} * 4, image->height,
                   image->pitch);
    DestroyImage(image);
    return 0;
}
