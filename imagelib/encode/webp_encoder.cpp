// WebP through libwebp: lossy at qualities 1 to 99, lossless at 100.
#include <webp/encode.h>

#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {
namespace {

constexpr int32_t kDefaultQuality = 80;

// The output blocks are allocated by libwebp, so they go back through its own free function.
void ReleaseWebp(void* bytes) {
    WebPFree(bytes);
}

EncodeResult EncodeWebpFile(const StagedPixels& pixels, int32_t quality) {
    quality = ClampQuality(quality, kDefaultQuality);
    // Staged rows are packed without padding: 100 RGB pixels make a stride of 300 bytes.
    const int stride = pixels.width * pixels.channels;
    const bool alpha = pixels.channels == 4;
    uint8_t* webp = nullptr;
    std::size_t size = 0;
    if (quality == 100)
        size = alpha
                   ? WebPEncodeLosslessRGBA(pixels.rows, pixels.width, pixels.height, stride, &webp)
                   : WebPEncodeLosslessRGB(pixels.rows, pixels.width, pixels.height, stride, &webp);
    else
        size = alpha ? WebPEncodeRGBA(pixels.rows, pixels.width, pixels.height, stride,
                                      float(quality), &webp)
                     : WebPEncodeRGB(pixels.rows, pixels.width, pixels.height, stride,
                                     float(quality), &webp);
    // Wrapped before the size is tested, so that the failure return releases whatever block there
    // is too. libwebp's simple calls return size 0 on failure.
    EncodedBytes bytes(webp, size, ReleaseWebp);
    if (size == 0) return Failed(EncodeStatus::OutOfMemory);
    return Encoded(std::move(bytes));
}

}  // namespace

// The lambda brings quality to EncodeWebpFile, since EncodeWhole is not given it. It is captured
// by reference, so the lambda must not be kept beyond this call.
EncodeStatus EncodeWebp(const RowSource& rows, int32_t quality, ByteSink& sink) {
    return EncodeWhole(rows, sink,
                       [&](const StagedPixels& pixels) { return EncodeWebpFile(pixels, quality); });
}

}  // namespace imagelib::encode
