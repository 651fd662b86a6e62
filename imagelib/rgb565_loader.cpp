// LoadRGB565File: a picture file into a 16-bit (5-6-5) image buffer made by the
// graphics facility, through the 32-bit loader.
#include <memory>

#include "imagelib/imagelib.h"
#include "imagelib/core/pixel_convert.h"

namespace imagelib {
namespace {

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using ImageOwner = std::unique_ptr<ImageHeader, ImageDeleter>;

struct Rows {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    void* pixels = nullptr;
};

bool QueryRows(const ImageHeader* image, Rows& rows) {
    return GetImageInfo(image, &rows.width, &rows.height, nullptr, &rows.pitch,
                        &rows.pixels, nullptr) == 0;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

// The 32-bit image is released on every path; the status message stays as
// LoadRGBAFile left it.
ImageHeader* LoadRGB565File(const char* fileName) {
    const ImageOwner source(LoadRGBAFile(fileName));
    Rows from;
    if (!source || !QueryRows(source.get(), from)) return nullptr;

    ImageOwner result(CreateImage(from.width, from.height, 0, 16, 0));
    Rows to;
    if (!result || !QueryRows(result.get(), to)) return nullptr;

    PackBGRAToRGB565(static_cast<uint8_t*>(to.pixels),
                     static_cast<const uint8_t*>(from.pixels), to.pitch, from.pitch,
                     from.width, from.height);
    return result.release();
}
