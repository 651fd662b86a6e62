// Animated WebP through libwebp's animation encoder: lossy at qualities 1 to 99,
// lossless (colours under full transparency kept) at 100.
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>

#include "imagelib/encode/animation_encoder.h"

namespace imagelib::encode {
namespace {

constexpr int32_t kDefaultQuality = 80;

struct EncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};
// Frees the pixel memory libwebp attaches to the picture, not the WebPPicture itself, which lives
// on the stack.
struct PictureFreer {
    WebPPicture* picture;
    ~PictureFreer() { WebPPictureFree(picture); }
};

void ReleaseWebp(void* bytes) {
    WebPFree(bytes);
}

}  // namespace

EncodeResult EncodeWebpFrames(const AnimationFrames& frames, int32_t quality) {
    quality = ClampQuality(quality, kDefaultQuality);
    WebPAnimEncoderOptions options;
    WebPConfig config;
    WebPPicture picture;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config) ||
        !WebPPictureInit(&picture))
        return Failed(EncodeStatus::OutOfMemory);
    // The file stores the loop count in 16 bits, and 0 means endless. A count of 70000 becomes
    // 65535, a negative one 0.
    options.anim_params.loop_count = std::clamp(frames.loops, 0, 65535);
    config.lossless = quality == 100;
    config.exact = quality == 100;
    // In lossless mode this number sets the effort spent, not the loss, so 75 costs no picture
    // quality.
    config.quality = quality == 100 ? 75.0f : float(quality);
    const std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder(
        WebPAnimEncoderNew(frames.width, frames.height, &options));
    if (!encoder) return Failed(EncodeStatus::OutOfMemory);
    picture.width = frames.width;
    picture.height = frames.height;
    // Makes the import below keep ARGB samples instead of converting to YUV, which lossless coding
    // needs.
    picture.use_argb = 1;
    const PictureFreer freePicture{&picture};
    // Each frame is added with its start time, the sum of the delays before it: delays 100, 50 and
    // 70 give starts 0, 100 and 150. A negative delay counts as 0.
    int timestamp = 0;
    for (int32_t i = 0; i < frames.count; ++i) {
        const PixelRows rows = frames.Frame(i);
        if (!WebPPictureImportBGRA(&picture, rows.pixels, rows.pitch) ||
            !WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config))
            return Failed(EncodeStatus::OutOfMemory);
        timestamp += std::max(frames.delays[i], 0);
    }
    WebPData data;
    WebPDataInit(&data);
    // The null frame marks the end of the animation, 220 in that example; it gives the last frame
    // its duration and must come before assembling.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &data))
        return Failed(EncodeStatus::OutOfMemory);
    // The assembled block passes to EncodedBytes, so data is not cleared here. The cast is needed
    // because WebPData holds a const pointer.
    return Encoded(EncodedBytes(const_cast<uint8_t*>(data.bytes), data.size, ReleaseWebp));
}

}  // namespace imagelib::encode
