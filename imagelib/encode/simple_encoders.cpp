// The encoder table's PNG row (through the PNG encoder) and BMP; TGA is
// tga_encoder.cpp's.
#include <cstddef>
#include <cstring>

#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/png_encoder.h"
#include "imagelib/encode/row_stream.h"

namespace imagelib::encode {
namespace {

void ReleasePng(void* bytes) {
    ReleaseEncodedPNG(static_cast<uint8_t*>(bytes));
}

// Writes the low `bytes` bytes of value, lowest first: 0x1234 with 2 bytes gives 34 12. Storing
// byte by byte works at odd addresses and on either host byte order. `bytes` must not exceed 4,
// the width of value.
void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

EncodeStatus EncodePng(const RowSource& rows, int32_t quality, ByteSink& sink) {
    if (!FitsThePNGEncoder(rows.Width(), rows.Height(), rows.Channels()))
        return EncodeStatus::TooLarge;
    EncodedPNG png = EncodePNG(rows, PngEffort(quality));
    const std::size_t size = png.size;
    return PutResult(Encoded(EncodedBytes(png.bytes.release(), size, ReleasePng)), sink);
}

// 24 bits: a 40-byte header, BI_RGB. 32 bits: a 108-byte header with BI_BITFIELDS
// masks for B, G, R, A, which every reader of alpha in BMP understands. Rows bottom
// up, each padded to 4 bytes, streamed to the sink.
EncodeStatus EncodeBmp(const RowSource& rows, int32_t, ByteSink& sink) {
    constexpr uint32_t kFileHeader = 14, kInfoHeader = 40, kV4Header = 108;
    constexpr uint32_t kRgb = 0, kBitfields = 3;
    const bool alpha = rows.Channels() == 4;
    const uint32_t infoSize = alpha ? kV4Header : kInfoHeader;
    const uint64_t rowBytes = (uint64_t(rows.RowBytes()) + 3) & ~uint64_t{3};
    const uint64_t dataSize = rowBytes * uint64_t(rows.Height());
    const uint64_t size = kFileHeader + infoSize + dataSize;
    if (size > UINT32_MAX) return EncodeStatus::TooLarge;

    uint8_t file[kFileHeader + kV4Header] = {};
    file[0] = 'B';
    file[1] = 'M';
    PutLittleEndian(file + 2, uint32_t(size), 4);
    PutLittleEndian(file + 10, kFileHeader + infoSize, 4);
    uint8_t* info = file + kFileHeader;
    PutLittleEndian(info, infoSize, 4);
    PutLittleEndian(info + 4, uint32_t(rows.Width()), 4);
    PutLittleEndian(info + 8, uint32_t(rows.Height()), 4);
    PutLittleEndian(info + 12, 1, 2);
    PutLittleEndian(info + 14, uint32_t(rows.Channels() * 8), 2);
    PutLittleEndian(info + 16, alpha ? kBitfields : kRgb, 4);
    PutLittleEndian(info + 20, uint32_t(dataSize), 4);
    PutLittleEndian(info + 24, 2835, 4);  // 72 dots per inch
    PutLittleEndian(info + 28, 2835, 4);
    if (alpha) {
        PutLittleEndian(info + 40, 0x00FF0000u, 4);
        PutLittleEndian(info + 44, 0x0000FF00u, 4);
        PutLittleEndian(info + 48, 0x000000FFu, 4);
        PutLittleEndian(info + 52, 0xFF000000u, 4);
        std::memcpy(info + 56, "BGRs", 4);  // LCS_sRGB, stored little-endian
    }
    RowStream stream(rows, SampleOrder::Bgr, true, std::size_t(rowBytes - rows.RowBytes()));
    return sink.Put(file, kFileHeader + infoSize) && sink.PutMade(stream.Size(), stream)
               ? EncodeStatus::Encoded
               : EncodeStatus::WriteFailed;
}

}  // namespace imagelib::encode
