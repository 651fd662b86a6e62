#pragma once
// The encoders behind SaveImageFile: one per file format, chosen by the file
// name's extension. Each takes packed 8-bit R, G, B (, A) rows and gives the whole
// file in memory; the file writer then stores it atomically.
#include <cstdint>
#include <span>

#include "imagelib/encode/encoded_bytes.h"

namespace imagelib::encode {

// Tightly packed rows of 8-bit samples: R, G, B, or R, G, B, A when channels is 4.
struct StagedPixels {
    const uint8_t* rows;
    int32_t width;
    int32_t height;
    int32_t channels;  // 3 or 4
};

enum class EncodeStatus {
    Encoded,
    OutOfMemory,  // also: the codec refused to allocate or failed inside
    TooLarge,     // the picture's size is beyond what the format can store
};

struct EncodeResult {
    EncodeStatus status = EncodeStatus::OutOfMemory;
    EncodedBytes bytes;
};

// The quality passed to an encoder: 1 to 100 (100: lossless where the format has
// it), or 0 for the format's default. Lossless formats ignore it.
using EncodeFunction = EncodeResult (*)(const StagedPixels& pixels, int32_t quality);

struct ImageEncoder {
    const char* name;       // "png", "jpeg", ...
    bool storesAlpha;       // whether a 4th channel can be written
    int32_t maxSide;        // the largest width or height the format stores
    EncodeFunction encode;  // null when this build has no encoder for the format
};

// The encoder for a file name's extension (case-insensitive), or null when the
// extension names no format the library writes.
const ImageEncoder* FindEncoderForFile(const char* fileName);

// Every extension SaveImageFile knows, with its encoder (whose function may be
// null in this build), in the table's order.
struct EncoderExtension {
    const char* text;  // lower case, with its dot
    const ImageEncoder* encoder;
};
std::span<const EncoderExtension> EncoderExtensions();

// Quality 0 or below: the format's default; above 100: 100.
constexpr int32_t ClampQuality(int32_t quality, int32_t byDefault) {
    return quality <= 0 ? byDefault : quality > 100 ? 100 : quality;
}

EncodeResult Encoded(EncodedBytes bytes);
EncodeResult Failed(EncodeStatus status);

}  // namespace imagelib::encode
