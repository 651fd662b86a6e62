#pragma once
// The encoders behind SaveImageFile: one per file format, chosen by the file
// name's extension. Each reads its rows from a row source (R, G, B, or R, G, B, A
// when it has 4 channels) and puts the file's bytes to a sink: the atomic file
// writer, or memory when the file is to be changed first. An encoder whose codec
// takes the whole picture at once pulls the rows into a block of its own.
#include <cstdint>
#include <span>
#include <utility>

#include "imagelib/encode/byte_sink.h"
#include "imagelib/encode/encoded_bytes.h"
#include "imagelib/encode/row_source.h"

namespace imagelib::encode {

enum class EncodeStatus {
    Encoded,
    OutOfMemory,  // also: the codec refused to allocate or failed inside
    TooLarge,     // the picture's size is beyond what the format can store
    WriteFailed,  // the sink refused the bytes
};

struct EncodeResult {
    EncodeStatus status = EncodeStatus::OutOfMemory;
    EncodedBytes bytes;
};

// The quality passed to an encoder: 1 to 100 (100: lossless where the format has
// it), or 0 for the format's default. Lossless formats ignore it.
using EncodeFunction = EncodeStatus (*)(const RowSource& rows, int32_t quality, ByteSink& sink);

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

// An encoder's whole output to the sink, or its failure.
EncodeStatus PutResult(EncodeResult result, ByteSink& sink);

// For a codec that takes the whole picture: the rows pulled into one block,
// `encode(const StagedPixels&)` run on it, the block given back, the output put
// to the sink.
template <typename Encode>
EncodeStatus EncodeWhole(const RowSource& rows, ByteSink& sink, Encode encode) {
    PulledRows pulled(rows);
    if (!pulled) return EncodeStatus::OutOfMemory;
    EncodeResult result = encode(pulled.Pixels());
    pulled.Reset();
    return PutResult(std::move(result), sink);
}

}  // namespace imagelib::encode
