// LoadRGB565File: a picture file into a 16-bit (5-6-5) image buffer made by the
// graphics facility, through the 32-bit loader.
#include <memory>

#include "imagelib/imagelib.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/pixel_rows.h"
#include "platform/images.h"
#include "platform/result.h"

namespace imagelib {
namespace {

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using ImageOwner = std::unique_ptr<ImageHeader, ImageDeleter>;

bool QueryRows(const ImageHeader* image, PixelRows& rows) {
    void* pixels = nullptr;
    if (GetImageInfo(image, &rows.width, &rows.height, &rows.bpp, &rows.pitch, &pixels, nullptr) !=
        platform::Code(platform::Result::Ok))
        return false;
    rows.pixels = static_cast<uint8_t*>(pixels);
    return true;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

// The 32-bit image is released on every path; the status message stays as
// LoadRGBAFile left it.
ImageHeader* LoadRGB565File(const char* fileName) {
    const ImageOwner source(LoadRGBAFile(fileName));
    PixelRows from;
    if (!source || !QueryRows(source.get(), from)) return nullptr;

    // Every pixel is written below: the buffer need not be filled first.
    ImageOwner result(platform::CreateImageToOverwrite(from.width, from.height, 16));
    PixelRows to;
    if (!result || !QueryRows(result.get(), to)) return nullptr;

    PackBGRAToRGB565(to.pixels, from.pixels, to.pitch, from.pitch, from.width, from.height);
    return result.release();
}
