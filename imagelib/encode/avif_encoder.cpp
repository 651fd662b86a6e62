// AVIF through libavif (with whichever AV1 encoder it was built with). Quality 1 to
// 100 maps onto the quantizer 63 to 0; from quality 90 on, chroma is kept at full
// resolution (4:4:4), below it is halved both ways (4:2:0).
#include <avif/avif.h>

#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {
namespace {

constexpr int32_t kDefaultQuality = 60;
constexpr int kEncoderSpeed = 8;  // of 0 (slowest) to 10: near the fastest, still compact

struct ImageDestroyer {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDestroyer {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct OutputReleaser {
    avifRWData* data;
    ~OutputReleaser() { avifRWDataFree(data); }
};

void ReleaseBlock(void* block) {
    Release(block);
}

int Quantizer(int32_t quality) {
    return (100 - quality) * AVIF_QUANTIZER_WORST_QUALITY / 100;
}

}  // namespace

EncodeResult EncodeAvif(const StagedPixels& pixels, int32_t quality) {
    quality = ClampQuality(quality, kDefaultQuality);
    const avifPixelFormat yuv = quality >= 90 ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420;
    const std::unique_ptr<avifImage, ImageDestroyer> image(
        avifImageCreate(uint32_t(pixels.width), uint32_t(pixels.height), 8, yuv));
    if (!image) return Failed(EncodeStatus::OutOfMemory);

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = pixels.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.pixels = const_cast<uint8_t*>(pixels.rows);  // only read by the conversion
    rgb.rowBytes = uint32_t(pixels.width * pixels.channels);
    if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK)
        return Failed(EncodeStatus::OutOfMemory);

    const std::unique_ptr<avifEncoder, EncoderDestroyer> encoder(avifEncoderCreate());
    if (!encoder) return Failed(EncodeStatus::OutOfMemory);
    encoder->speed = kEncoderSpeed;
    encoder->minQuantizer = encoder->maxQuantizer = Quantizer(quality);
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = Quantizer(quality);
    avifRWData output = AVIF_DATA_EMPTY;
    const OutputReleaser releaseOutput{&output};
    if (avifEncoderWrite(encoder.get(), image.get(), &output) != AVIF_RESULT_OK)
        return Failed(EncodeStatus::OutOfMemory);

    // libavif's output is freed by libavif: copied into a block of our own.
    void* copy = Allocate(output.size);
    if (copy == nullptr) return Failed(EncodeStatus::OutOfMemory);
    std::memcpy(copy, output.data, output.size);
    return Encoded(EncodedBytes(copy, output.size, ReleaseBlock));
}

}  // namespace imagelib::encode
