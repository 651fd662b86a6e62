// Which encoder writes which animation file, by extension.
#include <cctype>
#include <cstring>

#include "imagelib/encode/animation_encoder.h"
#include "imagelib/formats.h"  // generated from cmake/formats.cmake

namespace imagelib::encode {

EncodeResult EncodeGifFrames(const AnimationFrames&, int32_t);
EncodeResult EncodeApngFrames(const AnimationFrames&, int32_t);
#if IMAGELIB_WITH_WEBP
EncodeResult EncodeWebpFrames(const AnimationFrames&, int32_t);
#endif
#if IMAGELIB_WITH_AVIF
EncodeResult EncodeAvifFrames(const AnimationFrames&, int32_t);
#endif

namespace {

const AnimationEncoder kGif{"gif", 65535, EncodeGifFrames};
const AnimationEncoder kApng{"png", 1 << 24, EncodeApngFrames};
#if IMAGELIB_WITH_WEBP
const AnimationEncoder kWebp{"webp", 16383, EncodeWebpFrames};
#else
const AnimationEncoder kWebp{"webp", 16383, nullptr};
#endif
#if IMAGELIB_WITH_AVIF
const AnimationEncoder kAvif{"avif", 65536, EncodeAvifFrames};
#else
const AnimationEncoder kAvif{"avif", 65536, nullptr};
#endif

constexpr struct {
    const char* extension;
    const AnimationEncoder* encoder;
} kExtensions[] = {
    {".gif", &kGif}, {".png", &kApng}, {".apng", &kApng}, {".webp", &kWebp}, {".avif", &kAvif},
};

bool EndsWithIgnoringCase(const char* text, const char* suffix) {
    const std::size_t length = std::strlen(text), suffixLength = std::strlen(suffix);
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
