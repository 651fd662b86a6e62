#pragma once
// What the AVIF still and sequence encoders share: the default quality, the
// encoder's speed, and quality 1 to 100 as the quantizer 63 to 0.
#include <avif/avif.h>

#include <cstdint>

#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {

inline constexpr int32_t kAvifDefaultQuality = 60;
inline constexpr int kAvifEncoderSpeed =
    8;  // of 0 (slowest) to 10: near the fastest, still compact

inline int AvifQuantizer(int32_t quality) {
    return (100 - quality) * AVIF_QUANTIZER_WORST_QUALITY / 100;
}

struct AvifImageDestroyer {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct AvifEncoderDestroyer {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};

struct AvifOutputReleaser {
    avifRWData* data;
    ~AvifOutputReleaser() { avifRWDataFree(data); }
};

// The thread's save text (picture_text_writer.h) as the image's XMP packet and
// its save EXIF (save_exif.h) as the image's Exif.
void AddAvifMetadata(avifImage& image);

// libavif's output, which libavif frees, copied into a block of the library's own.
EncodeResult CopyAvifOutput(const avifRWData& output);

}  // namespace imagelib::encode
