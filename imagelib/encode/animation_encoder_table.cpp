// Which encoder writes which animation file, by extension.
#include <cctype>
#include <cstring>

#include "imagelib/encode/animation_encoder.h"
#include "imagelib/formats.h"  // generated from cmake/formats.cmake

namespace imagelib::encode {

// Finds the encoder record for a file name by comparing its ending with a small extension table.
// Build switches decide whether the WebP and AVIF records carry a function or null, so a lookup
// can fail in two ways: no record, or a record that cannot encode.
EncodeResult EncodeGifFrames(const AnimationFrames&, int32_t);
EncodeResult EncodeApngFrames(const AnimationFrames&, int32_t);
#if IMAGELIB_WITH_WEBP
EncodeResult EncodeWebpFrames(const AnimationFrames&, int32_t);
#endif
#if IMAGELIB_WITH_AVIF
EncodeResult EncodeAvifFrames(const AnimationFrames&, int32_t);
#endif

namespace {

// Each format's largest side is its row's (cmake/formats.cmake).
#define IMAGELIB_MAX_SIDE(Name, name, alpha, maxSide, function) \
    constexpr int32_t k##Name##MaxSide = maxSide;
// The WebP and AVIF rows are needed even in builds without those encoders, since both branches
// below use their limits.
IMAGELIB_ENCODERS(IMAGELIB_MAX_SIDE)
#undef IMAGELIB_MAX_SIDE

const AnimationEncoder kGif{"gif", kGifMaxSide, EncodeGifFrames};
const AnimationEncoder kApng{"png", 1 << 24, EncodeApngFrames};
#if IMAGELIB_WITH_WEBP
const AnimationEncoder kWebp{"webp", kWebpMaxSide, EncodeWebpFrames};
#else
// Keeps .webp recognised; callers must test encode before calling it.
const AnimationEncoder kWebp{"webp", kWebpMaxSide, nullptr};
#endif
#if IMAGELIB_WITH_AVIF
const AnimationEncoder kAvif{"avif", kAvifMaxSide, EncodeAvifFrames};
#else
const AnimationEncoder kAvif{"avif", kAvifMaxSide, nullptr};
#endif

// Row order is free: the leading dot keeps "a.apng" from matching ".png".
constexpr struct {
    const char* extension;
    const AnimationEncoder* encoder;
} kExtensions[] = {
    {".gif", &kGif}, {".png", &kApng}, {".apng", &kApng}, {".webp", &kWebp}, {".avif", &kAvif},
};

// Only text is lowercased, so suffix must already be lowercase.
bool EndsWithIgnoringCase(const char* text, const char* suffix) {
    const std::size_t length = std::strlen(text), suffixLength = std::strlen(suffix);
    // Without this, the unsigned subtraction below would wrap and index outside text.
    if (length < suffixLength) return false;
    for (std::size_t i = 0; i < suffixLength; ++i)
        if (std::tolower(static_cast<unsigned char>(text[length - suffixLength + i])) != suffix[i])
            return false;
    return true;
}

}  // namespace

const AnimationEncoder* FindAnimationEncoderForFile(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    for (const auto& row : kExtensions)
        if (EndsWithIgnoringCase(fileName, row.extension)) return row.encoder;
    return nullptr;
}

}  // namespace imagelib::encode
