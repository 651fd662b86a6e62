// AVIF through libavif (with whichever AV1 encoder it was built with). Quality 1 to
// 100 maps onto the quantizer 63 to 0; from quality 90 on, chroma is kept at full
// resolution (4:4:4), below it is halved both ways (4:2:0).
#include <avif/avif.h>

#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/encode/avif_settings.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/picture_text_writer.h"
#include "imagelib/encode/save_exif.h"

namespace imagelib::encode {

namespace {

// Both values come from avif_settings.h, shared with the sequence encoder.
constexpr int32_t kDefaultQuality = kAvifDefaultQuality;
constexpr int kEncoderSpeed = kAvifEncoderSpeed;

// The pixels are converted to YUV, given their metadata, encoded in one call and copied out; the
// unique_ptrs free libavif's objects on each return.
EncodeResult EncodeAvifFile(const StagedPixels& pixels, int32_t quality) {
    quality = ClampQuality(quality, kDefaultQuality);
    // Quality 95 gives 4:4:4 and quantizer 5 * 63 / 100 = 3; the default 60 gives 4:2:0 and 40 *
    // 63 / 100 = 25.
    const avifPixelFormat yuv = quality >= 90 ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420;
    const std::unique_ptr<avifImage, AvifImageDestroyer> image(
        avifImageCreate(uint32_t(pixels.width), uint32_t(pixels.height), 8, yuv));
    if (!image) return Failed(EncodeStatus::OutOfMemory);

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = pixels.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.pixels = const_cast<uint8_t*>(pixels.rows);  // only read by the conversion
    // The staged rows must lie without padding: 100 RGB pixels take exactly 300 bytes.
    rgb.rowBytes = uint32_t(pixels.width * pixels.channels);
    if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK)
        return Failed(EncodeStatus::OutOfMemory);
    // The metadata has to be on the image before avifEncoderWrite reads it.
    AddAvifMetadata(*image);

    const std::unique_ptr<avifEncoder, AvifEncoderDestroyer> encoder(avifEncoderCreate());
    if (!encoder) return Failed(EncodeStatus::OutOfMemory);
    encoder->speed = kEncoderSpeed;
    // Equal minimum and maximum pin the quantizer, so quality alone decides it.
    encoder->minQuantizer = encoder->maxQuantizer = AvifQuantizer(quality);
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AvifQuantizer(quality);
    avifRWData output = AVIF_DATA_EMPTY;
    // Frees the output on failure too, and after a success only once CopyAvifOutput has made its
    // copy.
    const AvifOutputReleaser releaseOutput{&output};
    if (avifEncoderWrite(encoder.get(), image.get(), &output) != AVIF_RESULT_OK)
        return Failed(EncodeStatus::OutOfMemory);

    return CopyAvifOutput(output);
}

}  // namespace

// Reads per-thread state, so it must run on the thread whose save text and EXIF are meant; an
// empty one adds nothing.
void AddAvifMetadata(avifImage& image) {
    const std::vector<uint8_t>& exif = ThreadSaveExif();
    if (!exif.empty()) avifImageSetMetadataExif(&image, exif.data(), exif.size());
    const TextFields& text = ThreadSaveText();
    if (text.Empty()) return;
    const std::string xmp = XmpPacket(text);
    // libavif keeps its own copy, so xmp may end with this function.
    avifImageSetMetadataXMP(&image, reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size());
}

// The caller still owns output and frees it; the result's block goes back through Release.
EncodeResult CopyAvifOutput(const avifRWData& output) {
    void* copy = Allocate(output.size);
    if (copy == nullptr) return Failed(EncodeStatus::OutOfMemory);
    std::memcpy(copy, output.data, output.size);
    return Encoded(EncodedBytes(copy, output.size, Release));
}

EncodeStatus EncodeAvif(const RowSource& rows, int32_t quality, ByteSink& sink) {
    return EncodeWhole(rows, sink,
                       [&](const StagedPixels& pixels) { return EncodeAvifFile(pixels, quality); });
}

}  // namespace imagelib::encode
