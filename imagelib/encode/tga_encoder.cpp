// The TGA encoder: uncompressed true colour, an 18-byte header, top-left origin,
// no footer. The rows go to the sink as they are read, B, G, R (, A); an image
// buffer's packed 32-bit rows, already TGA's order, in one write.
#include <cstddef>
#include <cstdint>

#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/row_stream.h"

namespace imagelib::encode {
namespace {

constexpr std::size_t kTgaHeaderSize = 18;

// B, G, R pixels (24 bits) or B, G, R, A pixels (32 bits, 8 alpha bits).
void FillTgaHeader(uint8_t* header, int32_t width, int32_t height, bool withAlpha) {
    constexpr uint8_t kTrueColour = 2;
    constexpr uint8_t kTopLeftOrigin = 0x20;
    constexpr uint8_t kEightAlphaBits = 0x08;
    for (std::size_t i = 0; i < kTgaHeaderSize; ++i) header[i] = 0;
    header[2] = kTrueColour;
    header[12] = static_cast<uint8_t>(width & 0xFF);
    header[13] = static_cast<uint8_t>((width >> 8) & 0xFF);
    header[14] = static_cast<uint8_t>(height & 0xFF);
    header[15] = static_cast<uint8_t>((height >> 8) & 0xFF);
    header[16] = withAlpha ? 32 : 24;
    header[17] = withAlpha ? kTopLeftOrigin | kEightAlphaBits : kTopLeftOrigin;
}

}  // namespace

// The caller keeps width and height within the row's largest side (16-bit fields).
EncodeStatus EncodeTga(const RowSource& rows, int32_t, ByteSink& sink) {
    uint8_t header[kTgaHeaderSize];
    FillTgaHeader(header, rows.Width(), rows.Height(), rows.HasAlpha());
    if (!sink.Put(header, sizeof header)) return EncodeStatus::WriteFailed;
    RowStream stream(rows, SampleOrder::Bgr, false, 0);
    const PixelRows direct = rows.Direct(SampleOrder::Bgr);
    const bool written = direct.pixels != nullptr && std::size_t(direct.pitch) == rows.RowBytes()
                             ? sink.Put(direct.pixels, stream.Size())
                             : sink.PutMade(stream.Size(), stream);
    return written ? EncodeStatus::Encoded : EncodeStatus::WriteFailed;
}

}  // namespace imagelib::encode
