// LoadRGBAMemoryWith on any bytes, the options taken from the first three: the
// flags, then the box's width and height (0 to 255). The orientation and the
// colour metadata are read from hostile containers; a result must be a well-formed
// image buffer inside the box, and the orientation query 1 to 8. A box load of a
// format whose rows are reduced as they come must give the plain load reduced whole.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "imagelib/core/box_reduce.h"
#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"

namespace {

// PNG, BMP, QOI and binary PNM: their readers decode at full size, so a box load
// is the area reduction of the plain load (JPEG, WebP, SVG and HEIF decode smaller).
bool ReducedAsTheyCome(const uint8_t* bytes, int32_t count) {
    const auto starts = [&](const char* signature) {
        const std::size_t length = std::strlen(signature);
        return std::size_t(count) >= length && std::memcmp(bytes, signature, length) == 0;
    };
    return starts("\x89PNG") || starts("BM") || starts("qoif") || starts("P5") || starts("P6");
}

void ExpectThePlainLoadReduced(const uint8_t* bytes, int32_t count, const ImageHeader* loaded) {
    ImageHeader* plain = LoadRGBAMemory(bytes, count);
    fuzz::Require(plain != nullptr, "the plain load takes what the box load takes");
    const imagelib::BoxSize size = {loaded->width, loaded->height};
    ImageHeader* reduced = plain->width == size.width && plain->height == size.height
                               ? plain
                               : imagelib::ReduceImage(plain, size);
    if (reduced != nullptr) {
        for (int32_t y = 0; y < size.height; ++y)
            fuzz::Require(
                std::memcmp(imagelib::ImagePixels(reduced) + std::ptrdiff_t(y) * reduced->pitch,
                            imagelib::ImagePixels(loaded) + std::ptrdiff_t(y) * loaded->pitch,
                            std::size_t(size.width) * 4) == 0,
                "a box load is the plain load reduced");
    }
    if (reduced != plain) DestroyImage(reduced);
    DestroyImage(plain);
}

}  // namespace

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
    if (options.flags == 0 && ReducedAsTheyCome(bytes, count))
        ExpectThePlainLoadReduced(bytes, count, image);
    DestroyImage(image);
    return 0;
}
