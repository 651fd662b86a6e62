// JPEG through libjpeg-turbo: colour only (JPEG has no alpha). 4:2:0 chroma below
// quality 90, 4:4:4 from there on, so that high qualities keep fine colour detail.
#include <turbojpeg.h>

#include <memory>

#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {
namespace {

// Compresses the pulled picture in a single libjpeg-turbo call, into a buffer that the library
// allocates and that travels on with its own release function.
constexpr int32_t kDefaultQuality = 90;

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// The buffer comes from libjpeg-turbo's allocator, so tjFree has to give it back.
void ReleaseJpeg(void* bytes) {
    tjFree(static_cast<unsigned char*>(bytes));
}

EncodeResult EncodeJpegFile(const StagedPixels& pixels, int32_t quality) {
    quality = ClampQuality(quality, kDefaultQuality);
    const std::unique_ptr<void, HandleCloser> handle(tjInitCompress());
    if (!handle) return Failed(EncodeStatus::OutOfMemory);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // TJPF_RGBX steps over the 4th byte of each pixel, so alpha is dropped without repacking the
    // rows.
    const int format = pixels.channels == 4 ? TJPF_RGBX : TJPF_RGB;
    const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
    const int failed =
        tjCompress2(handle.get(), pixels.rows, pixels.width, pixels.width * pixels.channels,
                    pixels.height, format, &jpeg, &size, subsampling, quality, 0);
    // Takes ownership before `failed` is looked at, so a buffer allocated by a call that then
    // failed is still released.
    EncodedBytes bytes(jpeg, size, ReleaseJpeg);
    if (failed != 0) return Failed(EncodeStatus::OutOfMemory);
    return Encoded(std::move(bytes));
}

}  // namespace

EncodeStatus EncodeJpeg(const RowSource& rows, int32_t quality, ByteSink& sink) {
    return EncodeWhole(rows, sink,
                       [&](const StagedPixels& pixels) { return EncodeJpegFile(pixels, quality); });
}

}  // namespace imagelib::encode
