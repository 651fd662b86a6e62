// The icon directory and its one entry. A BMP entry is a BITMAPINFOHEADER of
// twice the height, the colour rows bottom up as B, G, R, A, then the 1-bit AND
// mask (1: transparent, for readers that ignore the alpha), rows of 32 bits.
#include <algorithm>

#include "imagelib/encode/byte_output.h"
#include "imagelib/encode/icon_encoder.h"
#include "imagelib/encode/png_encoder.h"

namespace imagelib::encode {
namespace {

constexpr int32_t kPngEntryFrom = 256;

void PutBmpEntry(ByteOutput& out, const StagedPixels& pixels) {
    const int32_t width = pixels.width, height = pixels.height;
    const uint32_t maskRow = uint32_t((width + 31) / 32 * 4);
    out.PutLe32(40), out.PutLe32(uint32_t(width)), out.PutLe32(uint32_t(height * 2));
    out.PutLe16(1), out.PutLe16(32), out.PutLe32(0);
    out.PutLe32(uint32_t(width * height * 4) + maskRow * uint32_t(height));
    out.PutLe32(0), out.PutLe32(0), out.PutLe32(0), out.PutLe32(0);
    auto pixel = [&](int32_t x, int32_t y) {
        return pixels.rows + (std::size_t(y) * width + x) * std::size_t(pixels.channels);
    };
    for (int32_t y = height - 1; y >= 0; --y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixel(x, y);
            out.Put(p[2]), out.Put(p[1]), out.Put(p[0]);
            out.Put(pixels.channels == 4 ? p[3] : 255);
        }
    for (int32_t y = height - 1; y >= 0; --y) {
        uint8_t bits[32] = {};  // a BMP entry is below 256 pixels wide
        for (int32_t x = 0; x < width; ++x)
            if (pixels.channels == 4 && pixel(x, y)[3] == 0)
                bits[x / 8] |= uint8_t(0x80 >> (x % 8));
        out.Put(bits, maskRow);
    }
}

// A PNG entry from the rows as they are read; a BMP entry (below 256 pixels a
// side) from the rows pulled into a block.
bool PutEntry(ByteOutput& entry, const RowSource& rows) {
    if (rows.Width() >= kPngEntryFrom || rows.Height() >= kPngEntryFrom) {
        const EncodedPNG encoded = EncodePNG(rows);
        if (!encoded.bytes) return false;
        entry.Put(encoded.bytes.get(), encoded.size);
    } else {
        const PulledRows pulled(rows);
        if (!pulled) return false;
        PutBmpEntry(entry, pulled.Pixels());
    }
    return !entry.Failed();
}

}  // namespace

// The directory with its one entry, then the entry.
EncodeStatus EncodeIcon(const RowSource& rows, int type, int32_t hotspotX, int32_t hotspotY,
                        ByteSink& sink) {
    const int32_t width = rows.Width(), height = rows.Height();
    // A large entry is a PNG: the picture must be within the PNG encoder's bound.
    if (!FitsThePNGEncoder(width, height, rows.Channels())) return EncodeStatus::TooLarge;
    ByteOutput entry;
    if (!PutEntry(entry, rows)) return EncodeStatus::OutOfMemory;
    ByteOutput out;
    out.PutLe16(0), out.PutLe16(uint32_t(type)), out.PutLe16(1);
    // A side of 256 or more is 0 in the directory.
    out.Put(uint8_t(width >= 256 ? 0 : width));
    out.Put(uint8_t(height >= 256 ? 0 : height));
    out.Put(0), out.Put(0);
    if (type == 2) {
        out.PutLe16(uint32_t(std::clamp(hotspotX, 0, width - 1)));
        out.PutLe16(uint32_t(std::clamp(hotspotY, 0, height - 1)));
    } else {
        out.PutLe16(1), out.PutLe16(32);
    }
    out.PutLe32(uint32_t(entry.Size())), out.PutLe32(6 + 16);
    if (out.Failed()) return EncodeStatus::OutOfMemory;
    return sink.Put(out.At(0), out.Size()) && sink.Put(entry.At(0), entry.Size())
               ? EncodeStatus::Encoded
               : EncodeStatus::WriteFailed;
}

EncodeStatus EncodeIco(const RowSource& rows, int32_t, ByteSink& sink) {
    return EncodeIcon(rows, 1, 0, 0, sink);
}

}  // namespace imagelib::encode
