// LoadRGB565File: a picture file into a 16-bit (5-6-5) image buffer made by the
// graphics facility, through the 32-bit loader.
#include <memory>

#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/pixel_rows.h"
#include "imagelib/core/run_on_threads.h"
#include "imagelib/imagelib.h"
#include "platform/images.h"
#include "platform/result.h"

namespace imagelib {
namespace {

struct ImageDeleter {
    void operator()(ImageHeader* image) const { DestroyImage(image); }
};
using ImageOwner = std::unique_ptr<ImageHeader, ImageDeleter>;

// The packing is bound by the memory's speed more than by one core's: bands of
// rows on a few threads pack a large picture in about half the time of one pass.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;  // of 32-bit rows, at least
constexpr unsigned kMostThreads = 6;

void PackInBands(const PixelRows& to, const PixelRows& from) {
    const std::size_t bytes = std::size_t(from.pitch) * std::size_t(from.height);
    const std::size_t bands = ThreadsFor(bytes, kBandBytes, kMostThreads);
    RunOnThreads(bands, [&](std::size_t band) {
        const int64_t first = from.height * int64_t(band) / int64_t(bands);
        const int64_t end = from.height * int64_t(band + 1) / int64_t(bands);
        PackBGRAToRGB565(to.Row(int32_t(first)), from.Row(int32_t(first)), to.pitch, from.pitch,
                         from.width, int32_t(end - first));
    });
}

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

    PackInBands(to, from);
    return result.release();
}
