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

}  // namespace

EncodeResult EncodeIcon(const StagedPixels& pixels, int type, int32_t hotspotX, int32_t hotspotY) {
    if (pixels.width > 65535 || pixels.height > 65535) return Failed(EncodeStatus::TooLarge);
    const bool png = pixels.width >= kPngEntryFrom || pixels.height >= kPngEntryFrom;
    EncodedPNG encoded;
    ByteOutput entry;
    if (png) {
        encoded = EncodePNG(pixels.rows, pixels.width, pixels.height, pixels.channels);
        if (!encoded.bytes) return Failed(EncodeStatus::OutOfMemory);
        entry.Put(encoded.bytes.get(), encoded.size);
    } else {
        PutBmpEntry(entry, pixels);
    }
    if (entry.Failed()) return Failed(EncodeStatus::OutOfMemory);
    ByteOutput out;
    out.PutLe16(0), out.PutLe16(uint32_t(type)), out.PutLe16(1);
    // A side of 256 or more is 0 in the directory.
    out.Put(uint8_t(pixels.width >= 256 ? 0 : pixels.width));
    out.Put(uint8_t(pixels.height >= 256 ? 0 : pixels.height));
    out.Put(0), out.Put(0);
    if (type == 2) {
        out.PutLe16(uint32_t(std::clamp(hotspotX, 0, pixels.width - 1)));
        out.PutLe16(uint32_t(std::clamp(hotspotY, 0, pixels.height - 1)));
    } else {
        out.PutLe16(1), out.PutLe16(32);
    }
    out.PutLe32(uint32_t(entry.Size())), out.PutLe32(6 + 16);
    out.Put(entry.At(0), entry.Size());
    return Encoded(out.Finish());
}

EncodeResult EncodeIco(const StagedPixels& pixels, int32_t) {
    return EncodeIcon(pixels, 1, 0, 0);
}

}  // namespace imagelib::encode
