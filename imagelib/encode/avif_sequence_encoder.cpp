// AVIF image sequences through libavif: every frame a whole picture, timed in
// milliseconds. Quality as for still AVIF pictures.
#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/encode/animation_encoder.h"
#include "imagelib/encode/avif_settings.h"

namespace imagelib::encode {

// One encoder takes the frames in turn. Each frame's image lives for one pass of the loop, and the
// file's bytes come from avifEncoderFinish, after the last frame.
EncodeResult EncodeAvifFrames(const AnimationFrames& frames, int32_t quality) {
    quality = ClampQuality(quality, kAvifDefaultQuality);
    const avifPixelFormat yuv = quality >= 90 ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420;
    const std::unique_ptr<avifEncoder, AvifEncoderDestroyer> encoder(avifEncoderCreate());
    if (!encoder) return Failed(EncodeStatus::OutOfMemory);
    encoder->speed = kAvifEncoderSpeed;
    // A thousand ticks a second, so the delays in milliseconds serve as durations unchanged.
    encoder->timescale = 1000;
    encoder->minQuantizer = encoder->maxQuantizer = AvifQuantizer(quality);
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AvifQuantizer(quality);
    for (int32_t i = 0; i < frames.count; ++i) {
        const std::unique_ptr<avifImage, AvifImageDestroyer> image(
            avifImageCreate(uint32_t(frames.width), uint32_t(frames.height), 8, yuv));
        if (!image) return Failed(EncodeStatus::OutOfMemory);
        const PixelRows rows = frames.Frame(i);
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image.get());
        // The frames hold blue first; libavif reorders the channels as it converts, and takes the
        // pitch so that rows may have padding.
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.pixels = rows.pixels;  // only read by the conversion
        rgb.rowBytes = uint32_t(rows.pitch);
        // Metadata belongs to the whole sequence, so the first image carries it, set before that
        // image is added.
        if (i == 0) AddAvifMetadata(*image);
        // A delay of zero or less becomes 1 ms, which also keeps a negative value from turning
        // into a huge unsigned one.
        const uint64_t duration = uint64_t(std::max(frames.delays[i], 1));
        if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK ||
            avifEncoderAddImage(encoder.get(), image.get(), duration, AVIF_ADD_IMAGE_FLAG_NONE) !=
                AVIF_RESULT_OK)
            return Failed(EncodeStatus::OutOfMemory);
    }
    avifRWData output = AVIF_DATA_EMPTY;
    // Declared after output, so it runs while output still exists, on failure as on success.
    const AvifOutputReleaser releaseOutput{&output};
    if (avifEncoderFinish(encoder.get(), &output) != AVIF_RESULT_OK)
        return Failed(EncodeStatus::OutOfMemory);
    return CopyAvifOutput(output);
}

}  // namespace imagelib::encode
