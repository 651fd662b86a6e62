// Which encoder writes which file name: one row per format, one line per extension.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {

EncodeResult EncodePng(const StagedPixels&, int32_t);
EncodeResult EncodeTga(const StagedPixels&, int32_t);
EncodeResult EncodeBmp(const StagedPixels&, int32_t);
#if IMAGELIB_FAST_CODECS
EncodeResult EncodeJpeg(const StagedPixels&, int32_t);
#endif
#if IMAGELIB_WITH_QOI
EncodeResult EncodeQoi(const StagedPixels&, int32_t);
#endif
#if IMAGELIB_WITH_WEBP
EncodeResult EncodeWebp(const StagedPixels&, int32_t);
#endif
#if IMAGELIB_WITH_AVIF
EncodeResult EncodeAvif(const StagedPixels&, int32_t);
#endif
#if IMAGELIB_WITH_JXL
EncodeResult EncodeJxl(const StagedPixels&, int32_t);
#endif

namespace {

// A format this build cannot write keeps its row, with no function: its
// extension is known, and the save is refused with a text of its own.
constexpr int32_t kNoSideLimit = INT32_MAX;
const ImageEncoder kPng{"png", true, kNoSideLimit, EncodePng};
const ImageEncoder kTga{"tga", true, 65535, EncodeTga};
const ImageEncoder kBmp{"bmp", true, kNoSideLimit, EncodeBmp};
#if IMAGELIB_FAST_CODECS
const ImageEncoder kJpeg{"jpeg", false, 65535, EncodeJpeg};
#else
const ImageEncoder kJpeg{"jpeg", false, 65535, nullptr};
#endif
#if IMAGELIB_WITH_QOI
const ImageEncoder kQoi{"qoi", true, kNoSideLimit, EncodeQoi};
#else
const ImageEncoder kQoi{"qoi", true, kNoSideLimit, nullptr};
#endif
#if IMAGELIB_WITH_WEBP
const ImageEncoder kWebp{"webp", true, 16383, EncodeWebp};
#else
const ImageEncoder kWebp{"webp", true, 16383, nullptr};
#endif
#if IMAGELIB_WITH_AVIF
const ImageEncoder kAvif{"avif", true, 65536, EncodeAvif};
#else
const ImageEncoder kAvif{"avif", true, 65536, nullptr};
#endif
#if IMAGELIB_WITH_JXL
const ImageEncoder kJxl{"jxl", true, 1 << 30, EncodeJxl};
#else
const ImageEncoder kJxl{"jxl", true, 1 << 30, nullptr};
#endif

constexpr EncoderExtension kExtensions[] = {
    {".png", &kPng}, {".tga", &kTga},   {".bmp", &kBmp},   {".jpg", &kJpeg}, {".jpeg", &kJpeg},
    {".qoi", &kQoi}, {".webp", &kWebp}, {".avif", &kAvif}, {".jxl", &kJxl},
};

bool EndsWithIgnoringCase(const char* text, std::size_t length, const char* suffix) {
    const std::size_t suffixLength = std::strlen(suffix);
    if (length < suffixLength) return false;
    const char* tail = text + length - suffixLength;
    for (std::size_t i = 0; i < suffixLength; ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    return true;
}

}  // namespace

const ImageEncoder* FindEncoderForFile(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    const std::size_t length = std::strlen(fileName);
    for (const EncoderExtension& extension : kExtensions)
        if (EndsWithIgnoringCase(fileName, length, extension.text)) return extension.encoder;
    return nullptr;
}

std::span<const EncoderExtension> EncoderExtensions() {
    return kExtensions;
}

EncodeResult Encoded(EncodedBytes bytes) {
    if (!bytes) return Failed(EncodeStatus::OutOfMemory);
    return {EncodeStatus::Encoded, std::move(bytes)};
}

EncodeResult Failed(EncodeStatus status) {
    return {status, {}};
}

}  // namespace imagelib::encode
