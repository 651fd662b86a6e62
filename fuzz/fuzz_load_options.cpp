// LoadRGBAMemoryWith on any bytes, the options taken from the first three: the
// flags, then the box's width and height (0 to 255). The orientation and the
// colour metadata are read from hostile containers; a result must be a well-formed
// image buffer inside the box, and the orientation query 1 to 8.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3 || size > 0x7FFFFFFF) return 0;
    const ImageLoadOptions options{data[0] & 7u, data[1], data[2]};
    const uint8_t* bytes = data + 3;
    const auto count = static_cast<int32_t>(size - 3);
    const int32_t orientation = GetImageMemoryOrientation(bytes, count);
    fuzz::Require(orientation >= 1 && orientation <= 8, "orientation 1 to 8");
    ImageHeader* image = LoadRGBAMemoryWith(bytes, count, &options);
    const char* message = GetLastImageMessage();
    fuzz::Require(message != nullptr && message[0] != '\0', "a load ends with a text");
    if (image == nullptr) return 0;
    fuzz::Require(image->hdr == 7 && image->bpp == 4, "header mark and bpp");
    fuzz::Require(image->width >= 1 && image->height >= 1, "size at least 1 x 1");
    fuzz::Require(options.maxWidth == 0 || image->width <= options.maxWidth, "inside the box");
    fuzz::Require(options.maxHeight == 0 || image->height <= options.maxHeight, "inside the box");
    fuzz::Require(image->pitch == imagelib::ImagePitch(image->width, 4), "pitch rule");
    fuzz::ReadRows(imagelib::ImagePixels(image), int64_t{image->width} * 4, image->height,
                   image->pitch);
    DestroyImage(image);
    return 0;
}
