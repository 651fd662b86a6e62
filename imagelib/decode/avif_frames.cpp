// AVIF image sequences through libavif: each frame is a whole picture, shown for
// its duration in the sequence's timing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/avif_decoder.h"

namespace imagelib::decode {
namespace {

class AvifSource final : public FrameSource {
public:
    explicit AvifSource(AvifDecoder decoder) : decoder_(std::move(decoder)) {
        // libavif 0.11 gives no repetition count: a sequence plays for ever.
        // The decoded planes take up to 16 bits a sample.
        const uint64_t planes = uint64_t(decoder_->image->width) * decoder_->image->height * 8;
        info_ = AnimationInfo{int32_t(decoder_->image->width), int32_t(decoder_->image->height), 0,
                              int64_t(decoder_->imageCount), planes};
    }

    ReadOutcome Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs, bool* ended) override {
        *delayMs = 0;
        const avifResult result = avifDecoderNextImage(decoder_.get());
        *ended = result == AVIF_RESULT_NO_IMAGES_REMAINING;
        if (*ended) return ReadOutcome::Done();
        const avifImage* image = decoder_->image;
        if (result != AVIF_RESULT_OK || int64_t(image->width) != info_.width ||
            int64_t(image->height) != info_.height || !AvifToBgra(image, canvas, pitch))
            return ReadOutcome::Refuse(text::kCorruptAvif);
        const double ms = decoder_->imageTiming.duration * 1000.0;
        *delayMs = ms > 0 && ms < INT32_MAX ? int32_t(std::lround(ms)) : 0;
        return ReadOutcome::Done();
    }

private:
    AvifDecoder decoder_;
};

// A sequence names the brand "avis" in its ftyp box (major or compatible).
bool IsAvifSequence(Bytes bytes) {
    if (library::SniffIsoFamily(bytes.first(std::min<std::size_t>(bytes.size(), kSniffBytes))) !=
        library::IsoFamily::Avif)
        return false;
    const std::size_t box =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    for (std::size_t at = 8; at + 4 <= std::min(box, bytes.size()); at += 4)
        if (std::memcmp(&bytes[at], "avis", 4) == 0) return true;
    return false;
}

ReadOutcome OpenAvif(Bytes bytes, SourcePtr& source) {
    AvifDecoder decoder = ParseAvif(bytes);
    if (!decoder || decoder->image->width == 0 || decoder->image->height == 0)
        return ReadOutcome::Refuse(text::kCorruptAvif);
    source = MakeSource<AvifSource>(std::move(decoder));
    return source ? ReadOutcome::Done() : ReadOutcome::Declined();
}

}  // namespace

extern const AnimationReader kAvifAnimationReader{"avif", IsAvifSequence, OpenAvif};

}  // namespace imagelib::decode
