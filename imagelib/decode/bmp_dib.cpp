#include "imagelib/decode/bmp_dib.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imagelib/core/texts.h"
#include "imagelib/decode/in_order_rows.h"

namespace imagelib::decode::bmp {
namespace {

// No bounds check here or in Get32: callers first make sure the header or masks lie within the
// bytes.
uint16_t Get16(Bytes bytes, std::size_t at) {
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}
uint32_t Get32(Bytes bytes, std::size_t at) {
    // Each byte is widened to unsigned before its shift; a plain int would overflow when a top
    // byte of 128 or more moves up by 24.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Values as stored in the header. Anything not listed, such as 4 or 5, falls to the default
// refusal in ReadCoding.
enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kAlphaBitfields = 6,
};

// OS/2 2.x headers (16 and 64 bytes) number their own codings: 3 and 4 are Huffman
// and 24-bit RLE there.
bool IsOs2(uint32_t headerSize) {
    // A 16-byte header ends before the compression field and is taken as kRgb, so of these two
    // sizes only 64 can bring in another coding.
    return headerSize == 16 || headerSize == 64;
}

int HighBit(uint32_t value) {
    // Zero is handled apart because __builtin_clz is undefined for it.
    return value == 0 ? -1 : 31 - __builtin_clz(value);
}

Channel ChannelOf(uint32_t mask) {
    Channel channel;
    channel.mask = mask;
    // For mask 0x7C00 the high bit is 14, so the shift is 7 to the right; for 0x001F it is 4, so
    // the shift is -3, that is 3 to the left. An empty mask gives -8 with 0 bits, which Scale
    // turns into 0.
    channel.shift = HighBit(mask) - 7;
    // A mask wider than 8 bits is read by its top 8.
    channel.bits = std::min(__builtin_popcount(mask), 8);
    return channel;
}

void SetMasks(Dib& dib, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    dib.red = ChannelOf(red);
    dib.green = ChannelOf(green);
    dib.blue = ChannelOf(blue);
    dib.alpha = ChannelOf(alpha);
}

const char* ReadCoding(uint32_t headerSize, uint32_t compression, int bits, Dib& dib) {
    // Must come before the switch, where an OS/2 coding 3 would otherwise pass as bitfields.
    if (IsOs2(headerSize) && compression > kRle4) return text::kBmpCompression;
    switch (compression) {
        case kRgb: dib.coding = Coding::Plain; break;
        // The run-length codings fix the depth, so they return here; only kRgb goes on to the list
        // of depths below.
        case kRle8: dib.coding = Coding::Rle8; return bits == 8 ? nullptr : text::kBmpBad;
        case kRle4: dib.coding = Coding::Rle4; return bits == 4 ? nullptr : text::kBmpBad;
        case kBitfields:
        case kAlphaBitfields:
            dib.coding = Coding::Plain;
            return bits == 16 || bits == 32 ? nullptr : text::kBmpBad;
        default: return text::kBmpCompression;
    }
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return nullptr;
        default: return text::kCorruptBmp;
    }
}

// The masks of a BITFIELDS picture: inside a 52-byte or longer header, or after a
// 40-byte one (three, or four with the alpha mask).
const char* ReadMasks(Bytes bytes, std::size_t at, uint32_t headerSize, uint32_t compression,
                      Dib& dib) {
    // The masks start 40 bytes in for every header size, because those behind a 40-byte header sit
    // where a longer header holds its own.
    std::size_t masksAt = at + 40;
    int count = headerSize >= 56 ? 4 : 3;
    if (headerSize == 40) {
        count = compression == kAlphaBitfields ? 4 : 3;
        // Masks behind the header push the palette or pixels back by 12 or 16 bytes. The longer
        // headers need no such check, since ReadDib has already found them whole.
        dib.headerEnd += std::size_t(count) * 4;
        if (dib.headerEnd > bytes.size()) return text::kCorruptBmp;
    }
    uint32_t masks[4] = {};
    for (int i = 0; i < count; ++i) masks[i] = Get32(bytes, masksAt + std::size_t(i) * 4);
    // Tested before the zero check, so three empty masks give this text and a single empty one the
    // next. A missing alpha mask stays 0, which means no alpha.
    if (masks[0] == masks[1] && masks[1] == masks[2]) return text::kBmpBad;
    if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0) return text::kCorruptBmp;
    SetMasks(dib, masks[0], masks[1], masks[2], masks[3]);
    return nullptr;
}

// Used for everything but bitfields, even when a longer header has mask fields of its own. Other
// depths keep empty channels, so HasAlpha is false for them.
void SetDefaultMasks(Dib& dib) {
    if (dib.bitsPerPixel == 16) SetMasks(dib, 0x7C00, 0x03E0, 0x001F, 0);
    if (dib.bitsPerPixel == 32) {
        SetMasks(dib, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
        dib.zeroAlphaMeansOpaque = true;
    }
}

// The colour table of a 1- to 8-bit picture: as many entries as the header says
// (all that the bits can index when it says none), and no more than fit before
// the pixels when their place is given.
const char* ReadPalette(uint32_t colorsUsed, uint32_t pixelStart, Dib& dib) {
    dib.paletteStart = dib.headerEnd;
    if (dib.bitsPerPixel > 8) return nullptr;
    const uint32_t indexable = 1u << dib.bitsPerPixel;
    uint32_t entries = colorsUsed == 0 || colorsUsed > indexable ? indexable : colorsUsed;
    if (pixelStart != 0) {
        // ReadDib has made sure that pixelStart is not before the table, so the subtraction cannot
        // wrap. With the table at 54, pixels at 118 and 4-byte entries, there is room for 16, even
        // if the header claims 256.
        const uint32_t room = uint32_t((pixelStart - dib.paletteStart) / dib.paletteEntrySize);
        entries = std::min(entries, room);
    }
    // Reached when the pixels start less than one entry after the header.
    if (entries == 0) return text::kCorruptBmp;
    dib.paletteEntries = int(entries);
    return nullptr;
}

const char* ReadSize(Bytes bytes, std::size_t at, uint32_t headerSize, Dib& dib) {
    int64_t height = 0;
    if (headerSize == 12) {
        // The 12-byte header has 16-bit sizes: the width is read unsigned, the height signed, so a
        // negative height means top-down here too.
        dib.width = Get16(bytes, at + 4);
        height = int16_t(Get16(bytes, at + 6));
    } else {
        dib.width = int32_t(Get32(bytes, at + 4));
        height = int32_t(Get32(bytes, at + 8));
    }
    // INT32_MIN is refused because its positive counterpart does not fit the 32-bit height field.
    if (dib.width <= 0 || height == 0 || height == INT32_MIN) return text::kCorruptBmp;
    dib.topDown = height < 0;
    dib.height = int32_t(height < 0 ? -height : height);
    return nullptr;
}

}  // namespace

bool KnownHeaderSize(uint32_t size) {
    switch (size) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124: return true;
        default: return false;
    }
}

const char* ReadDib(Bytes bytes, std::size_t at, uint32_t pixelStart, Dib& dib) {
    dib = Dib{};
    if (bytes.size() < at + 4) return text::kCorruptBmp;
    const uint32_t headerSize = Get32(bytes, at);
    if (!KnownHeaderSize(headerSize)) return text::kBmpUnknownType;
    if (bytes.size() < at + headerSize) return text::kCorruptBmp;
    // Position of the plane count, with the bit depth 2 bytes on: behind two 16-bit sizes in the
    // 12-byte header, behind two 32-bit ones otherwise.
    const std::size_t fields = headerSize == 12 ? at + 8 : at + 12;
    if (const char* why = ReadSize(bytes, at, headerSize, dib)) return why;
    if (Get16(bytes, fields) != 1) return text::kBmpBad;  // planes
    dib.bitsPerPixel = Get16(bytes, fields + 2);
    const uint32_t compression = headerSize >= 20 ? Get32(bytes, at + 16) : kRgb;
    if (const char* why = ReadCoding(headerSize, compression, dib.bitsPerPixel, dib)) return why;
    // Set before ReadMasks, which adds the masks' length to it, and before ReadPalette, which
    // starts the table there.
    dib.headerEnd = at + headerSize;
    dib.paletteEntrySize = headerSize == 12 ? 3 : 4;
    if (compression == kBitfields || compression == kAlphaBitfields) {
        if (const char* why = ReadMasks(bytes, at, headerSize, compression, dib)) return why;
    } else {
        SetDefaultMasks(dib);
    }
    // Has to follow the masks, which may have moved headerEnd. Zero is let through, as it means
    // the rows follow the table directly.
    if (pixelStart != 0 && pixelStart < dib.headerEnd) return text::kCorruptBmp;
    const uint32_t colorsUsed = headerSize >= 36 ? Get32(bytes, at + 32) : 0;
    return ReadPalette(colorsUsed, pixelStart, dib);
}

uint64_t PixelsPerByte(const Dib& dib) {
    // Uncompressed: 8 pixels of 1 bit; run-length: 255 pixels in 2 bytes.
    return dib.coding == Coding::Plain ? 8 : 128;
}

std::size_t PackedPixelStart(const Dib& dib) {
    // With more than 8 bits there are no entries, and the pixels start right at headerEnd. A
    // 40-byte header at 0 with 16 entries of 4 bytes gives 104.
    return dib.paletteStart + std::size_t(dib.paletteEntries) * std::size_t(dib.paletteEntrySize);
}

namespace {

using Palette = uint8_t[256][4];  // B, G, R, A

// Entries the table does not hold, and those past the end of a cut file, are black.
void ReadPaletteEntries(Bytes bytes, const Dib& dib, Palette& palette) {
    for (auto& entry : palette) {
        entry[0] = entry[1] = entry[2] = 0;
        entry[3] = 255;
    }
    for (int i = 0; i < dib.paletteEntries; ++i) {
        const std::size_t at =
            dib.paletteStart + std::size_t(i) * std::size_t(dib.paletteEntrySize);
        // Only the three colour bytes have to be there; a fourth is ignored and alpha stays 255.
        if (at + 3 > bytes.size()) break;
        std::memcpy(palette[i], &bytes[at], 3);
    }
}

// The 16- or 32-bit pixel at byte `at` of a row.
template <class Get>
uint32_t Pixel(Get get, std::size_t at, int bits) {
    uint32_t pixel = uint32_t(get(at)) | uint32_t(get(at + 1)) << 8;
    if (bits == 32) pixel |= uint32_t(get(at + 2)) << 16 | uint32_t(get(at + 3)) << 24;
    return pixel;
}

// The channel's value scaled to 8 bits, low bits repeating the high ones.
inline uint8_t Scale(uint32_t pixel, const Channel& channel) {
    // Both tables are indexed by the channel's bit count. Five bits: 31 * 0x21 = 1023, shifted
    // right by 2 gives 255, and 16 gives 528 >> 2 = 132.
    static constexpr uint32_t kMultiplier[9] = {0, 0xFF, 0x55, 0x49, 0x11, 0x21, 0x41, 0x81, 0x01};
    static constexpr int kShift[9] = {0, 0, 0, 1, 0, 2, 4, 6, 0};
    uint32_t value = pixel & channel.mask;
    value = channel.shift < 0 ? value << -channel.shift : value >> channel.shift;
    // The value's top bit is now bit 7; this moves its lowest bit down to bit 0, so 5 bits give 0
    // to 31.
    value = (value & 0xFF) >> (8 - channel.bits);
    return uint8_t((value * kMultiplier[channel.bits]) >> kShift[channel.bits]);
}

// One stored row into 4-byte pixels; `get(i)` gives the row's byte i. A picture
// without alpha, or whose alpha means nothing (`keepAlpha` false), is opaque.
template <class Get>
void DecodeRow(const Dib& dib, const Palette& palette, Get get, bool keepAlpha, uint8_t* out) {
    const int32_t width = dib.width;
    const int bits = dib.bitsPerPixel;
    if (bits <= 8) {
        const unsigned valueMask = (1u << bits) - 1;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const uint64_t bit = uint64_t(x) * unsigned(bits);
            const unsigned index = (get(bit / 8) >> (8 - bits - bit % 8)) & valueMask;
            std::memcpy(out, palette[index], 4);
        }
        return;
    }
    if (bits == 24) {
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const std::size_t at = std::size_t(x) * 3;
            out[0] = get(at);
            out[1] = get(at + 1);
            out[2] = get(at + 2);
            out[3] = 255;
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x, out += 4) {
        const uint32_t pixel = Pixel(get, std::size_t(x) * std::size_t(bits / 8), bits);
        out[0] = Scale(pixel, dib.blue);
        out[1] = Scale(pixel, dib.green);
        out[2] = Scale(pixel, dib.red);
        out[3] = keepAlpha ? Scale(pixel, dib.alpha) : 255;
    }
}

// Stored row `row` as `use(get)`, `get(i)` giving its byte i: the part of a row
// past the end of the bytes reads as zeros.
template <class Use>
void WithRow(Bytes bytes, const Dib& dib, std::size_t pixelStart, int64_t row, Use use) {
    const uint64_t stride = dib.Stride();
    const uint64_t start = pixelStart + uint64_t(row) * stride;
    const uint64_t available = start < bytes.size() ? std::min(stride, bytes.size() - start) : 0;
    const uint8_t* data = bytes.data() + std::min<uint64_t>(start, bytes.size());
    if (available == stride) {
        use([data](std::size_t i) { return data[i]; });
    } else {
        use([data, available](std::size_t i) -> uint8_t { return i < available ? data[i] : 0; });
    }
}

// Whether the picture's alpha counts: a 32-bit picture without explicit masks
// whose alpha is zero everywhere has none (it is opaque). Read before the rows are
// made, so that they can go out one by one.
bool AlphaCounts(Bytes bytes, const Dib& dib, std::size_t pixelStart) {
    if (!dib.HasAlpha()) return false;
    if (!dib.zeroAlphaMeansOpaque) return true;
    const int bits = dib.bitsPerPixel;
    for (int64_t row = 0; row < dib.height; ++row) {
        bool any = false;
        WithRow(bytes, dib, pixelStart, row, [&](auto get) {
            for (int32_t x = 0; x < dib.width && !any; ++x)
                any =
                    Scale(Pixel(get, std::size_t(x) * std::size_t(bits / 8), bits), dib.alpha) != 0;
        });
        if (any) return true;
    }
    return false;
}

// Uncompressed rows, in the order they are stored. Returns whether the picture's
// alpha was kept.
bool DecodePlain(Bytes bytes, const Dib& dib, const Palette& palette, std::size_t pixelStart,
                 InOrderRows& rows) {
    const bool keepAlpha = AlphaCounts(bytes, dib, pixelStart);
    for (int64_t row = 0; row < dib.height; ++row) {
        uint8_t* out = rows.Next();
        WithRow(bytes, dib, pixelStart, row,
                [&](auto get) { DecodeRow(dib, palette, get, keepAlpha, out); });
    }
    rows.Finish();
    return keepAlpha;
}

// Run-length rows: runs of one index (two alternating ones in RLE4), literal runs
// padded to 2 bytes, and the escapes end of line, end of picture and delta. Pixels
// no code reaches stay transparent black; runs past a row's end are cut off.
class RleDecoder {
public:
    RleDecoder(Bytes bytes, const Dib& dib, const Palette& palette, InOrderRows& rows)
        : bytes_(bytes),
          dib_(dib),
          palette_(palette),
          rows_(rows),
          rle4_(dib.coding == Coding::Rle4) {}

    // The codes only ever move on to later rows: each row goes out, in the order
    // stored, once the codes have left it.
    void Run(std::size_t at) {
        OpenRow();
        Decode(at);
        MoveTo(dib_.height - 1);
        rows_.Finish();
    }

private:
    void Decode(std::size_t at) {
        while (y_ < dib_.height && at + 2 <= bytes_.size()) {
            const uint8_t count = bytes_[at];
            const uint8_t value = bytes_[at + 1];
            at += 2;
            if (count > 0) {
                Repeat(count, value);
            } else if (value == 0) {  // end of line
                x_ = 0;
                MoveTo(++y_);
            } else if (value == 1) {  // end of picture
                return;
            } else if (value == 2) {  // delta: right and up (down in a top-down picture)
                if (at + 2 > bytes_.size()) return;
                x_ += bytes_[at];
                y_ += bytes_[at + 1];
                MoveTo(y_);
                at += 2;
            } else if (!Literal(value, at)) {
                return;
            }
        }
    }

    void OpenRow() {
        row_ = rows_.Next();
        std::memset(row_, 0, std::size_t(dib_.width) * 4);
    }

    // On to stored row y (the last one at most), the rows passed left as they are.
    void MoveTo(int64_t y) {
        for (y = std::min<int64_t>(y, dib_.height - 1); rowY_ < y; ++rowY_) OpenRow();
    }

    void Put(unsigned index) {
        if (x_ < dib_.width) std::memcpy(row_ + x_ * 4, palette_[index], 4);
        ++x_;
    }

    void Repeat(unsigned count, uint8_t value) {
        // In RLE4 the high half comes first: count 5 with value 0x12 draws 1, 2, 1, 2, 1.
        for (unsigned i = 0; i < count && x_ < dib_.width; ++i)
            Put(rle4_ ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    }

    // `count` literal pixels at `at`; false when the bytes end inside them.
    bool Literal(unsigned count, std::size_t& at) {
        const std::size_t length = rle4_ ? (count + 1) / 2 : count;
        if (at + length > bytes_.size()) return false;
        for (unsigned i = 0; i < count && x_ < dib_.width; ++i) {
            const uint8_t byte = bytes_[at + (rle4_ ? i / 2 : i)];
            Put(rle4_ ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
        }
        // Skips the whole run even if the row's end cut it off, so the next code is found. Five
        // RLE4 pixels take 3 bytes plus 1 of padding. A missing padding byte is no failure here;
        // the loop in Run then stops.
        at += length + length % 2;
        return true;
    }

    Bytes bytes_;
    const Dib& dib_;
    const Palette& palette_;
    InOrderRows& rows_;
    bool rle4_;
    uint8_t* row_ = nullptr;  // stored row rowY_
    int64_t rowY_ = 0;
    int64_t x_ = 0;
    int64_t y_ = 0;
};

}  // namespace

ReadOutcome DecodeDib(Bytes bytes, const Dib& dib, std::size_t pixelStart, ImageTarget& target,
                      bool* alphaKept) {
    const uint64_t pixels = uint64_t(dib.width) * uint64_t(dib.height);
    if (pixels > uint64_t(bytes.size()) * PixelsPerByte(dib))
        return ReadOutcome::Refuse(text::kTooShort);
    Palette palette;
    ReadPaletteEntries(bytes, dib, palette);
    bool kept = false;
    InOrderRows rows(target, dib.topDown ? RowOrder::TopDown : RowOrder::BottomUp);
    if (!rows.Start(dib.width, dib.height)) return ReadOutcome::Declined();
    if (dib.coding == Coding::Plain) {
        kept = DecodePlain(bytes, dib, palette, pixelStart, rows);
    } else {
        RleDecoder(bytes, dib, palette, rows).Run(pixelStart);
    }
    if (alphaKept != nullptr) *alphaKept = kept;
    return ReadOutcome::Done();
}

}  // namespace imagelib::decode::bmp
