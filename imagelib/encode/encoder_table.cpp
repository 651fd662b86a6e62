// Which encoder writes which file name: the rows of cmake/formats.cmake, one
// line per extension.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

#include "imagelib/encode/image_encoder.h"
#include "imagelib/formats.h"  // generated from cmake/formats.cmake

namespace imagelib::encode {

#define IMAGELIB_DECLARE_ENCODE(function) \
    EncodeStatus function(const RowSource&, int32_t, ByteSink&);
IMAGELIB_ENCODE_FUNCTIONS(IMAGELIB_DECLARE_ENCODE)
#undef IMAGELIB_DECLARE_ENCODE

namespace {

// A format this build cannot write keeps its row, with no function: its
// extension is known, and the save is refused with a text of its own.
#define IMAGELIB_ENCODER_ROW(Name, name, alpha, maxSide, function) \
    const ImageEncoder k##Name{name, alpha, maxSide, function};
IMAGELIB_ENCODERS(IMAGELIB_ENCODER_ROW)
#undef IMAGELIB_ENCODER_ROW

constexpr EncoderExtension kExtensions[] = {
#define IMAGELIB_EXTENSION_ROW(text, Name) {text, &k##Name},
    IMAGELIB_ENCODER_EXTENSIONS(IMAGELIB_EXTENSION_ROW)
#undef IMAGELIB_EXTENSION_ROW
};

// Only the text is folded to lower case, so the suffix must be lower case already. For "Shot.PNG"
// and ".png" the tail starts at 8 - 4 = 4.
bool EndsWithIgnoringCase(const char* text, std::size_t length, const char* suffix) {
    const std::size_t suffixLength = std::strlen(suffix);
    if (length < suffixLength) return false;
    const char* tail = text + length - suffixLength;
    // The cast matters: tolower is undefined for most negative values, which bytes above 127
    // become where char is signed.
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

// An encoder can pass its block on unchecked, as a null one turns into OutOfMemory here.
EncodeResult Encoded(EncodedBytes bytes) {
    if (!bytes) return Failed(EncodeStatus::OutOfMemory);
    return {EncodeStatus::Encoded, std::move(bytes)};
}

EncodeResult Failed(EncodeStatus status) {
    return {status, {}};
}

EncodeStatus PutResult(EncodeResult result, ByteSink& sink) {
    if (result.status != EncodeStatus::Encoded) return result.status;
    return sink.PutEncoded(std::move(result.bytes)) ? EncodeStatus::Encoded
                                                    : EncodeStatus::WriteFailed;
}

}  // namespace imagelib::encode
