// TGA row by row, read as stb_image reads it: the 18-byte header, the image ID
// skipped, a colour map of 8-bit grey or 15-, 16-, 24- or 32-bit entries, and the
// pixels (indices, 15/16-bit colours, grey, grey and alpha, B, G, R and B, G, R, A)
// stored plainly or in run-length packets, bottom row first unless the header
// says top first. Past the end of the bytes every byte reads as 0, as in stb.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/in_order_rows.h"
#include "imagelib/decode/stb_cursor.h"
#include "imagelib/decode/stb_layouts_in_bands.h"

namespace imagelib::decode {
namespace {

struct Header {
    int idLength = 0, mapped = 0, type = 0, mapStart = 0, mapLength = 0, mapBits = 0;
    int width = 0, height = 0, bits = 0, descriptor = 0;
    bool rle = false, rgb16 = false;
    int comp = 0;  // samples a pixel gives: 1 grey, 2 grey and alpha, 3 or 4 colour
};

// stb's samples for a pixel or map entry of `bits` (0: none it reads).
int Components(int bits, bool grey, bool* rgb16) {
    *rgb16 = false;
    switch (bits) {
        case 8: return 1;
        case 16:
            if (grey) return 2;
            [[fallthrough]];
        case 15: *rgb16 = true; return 3;
        case 24:
        case 32: return bits / 8;
        default: return 0;
    }
}

// The header as stb's TGA test and load check it; false where stb would refuse
// the file or read it as something else.
bool ReadHeader(StbCursor& in, Header& h) {
    h.idLength = in.Get();
    h.mapped = in.Get();
    h.type = in.Get();
    h.mapStart = in.Get16();
    h.mapLength = in.Get16();
    h.mapBits = in.Get();
    in.Get16(), in.Get16();  // origin
    h.width = in.Get16();
    h.height = in.Get16();
    h.bits = in.Get();
    h.descriptor = in.Get();
    if (h.mapped > 1 || h.width < 1 || h.height < 1) return false;
    // stb's sizes fit an int (with 4 samples a pixel, the most it checks for).
    if (int64_t(h.width) * h.height * 4 > INT32_MAX) return false;
    const int base = h.type >= 8 ? h.type - 8 : h.type;
    h.rle = h.type >= 8;
    if (h.mapped == 1) {
        if (base != 1 || (h.bits != 8 && h.bits != 16) || h.mapLength == 0) return false;
        if (h.mapBits != 8 && h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 &&
            h.mapBits != 32)
            return false;
        h.comp = Components(h.mapBits, false, &h.rgb16);
        return true;
    }
    if (base != 2 && base != 3) return false;
    if (h.bits != 8 && h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32) return false;
    h.comp = Components(h.bits, base == 3, &h.rgb16);
    return h.comp != 0;
}

// A 15/16-bit colour as R, G, B, scaled as stb scales it.
void ReadRgb16(StbCursor& in, uint8_t* out) {
    const int pixel = in.Get16();
    out[0] = uint8_t(((pixel >> 10) & 31) * 255 / 31);
    out[1] = uint8_t(((pixel >> 5) & 31) * 255 / 31);
    out[2] = uint8_t((pixel & 31) * 255 / 31);
}

class PixelReader {
public:
    PixelReader(StbCursor& in, const Header& h) : in_(in), h_(h) {}

    // The colour map, read as stb reads it (after skipping mapStart bytes). False
    // without memory; stb refuses a map cut short, as does `complete`.
    bool ReadMap(bool* complete) {
        *complete = true;
        if (h_.mapped == 0) return true;
        in_.Skip(std::size_t(h_.mapStart));
        const std::size_t bytes = std::size_t(h_.mapLength) * std::size_t(h_.comp);
        map_.reset(static_cast<uint8_t*>(Allocate(bytes)));
        if (!map_) return false;
        if (h_.rgb16) {
            for (int i = 0; i < h_.mapLength; ++i) ReadRgb16(in_, map_.get() + i * h_.comp);
            return true;
        }
        if (in_.Left() < bytes) return *complete = false, true;
        for (std::size_t i = 0; i < bytes; ++i) map_.get()[i] = uint8_t(in_.Get());
        return true;
    }

    // A row of width B, G, R, A pixels.
    void Row(uint8_t* out) {
        for (int x = 0; x < h_.width; ++x, out += 4) {
            if (Next()) Read();
            Convert(out);
        }
    }

private:
    // Whether the next pixel is read (not repeated from a run).
    bool Next() {
        if (!h_.rle) return true;
        bool read = !repeating_;
        if (count_ == 0) {
            const int command = in_.Get();
            count_ = 1 + (command & 127);
            repeating_ = command >> 7;
            read = true;
        }
        --count_;
        return read;
    }

    void Read() {
        if (h_.mapped != 0) {
            int index = h_.bits == 8 ? in_.Get() : in_.Get16();
            if (index >= h_.mapLength) index = 0;
            std::memcpy(raw_, map_.get() + std::size_t(index) * std::size_t(h_.comp),
                        std::size_t(h_.comp));
        } else if (h_.rgb16) {
            ReadRgb16(in_, raw_);
        } else {
            for (int j = 0; j < h_.comp; ++j) raw_[j] = uint8_t(in_.Get());
        }
    }

    // stb's samples to B, G, R, A: colours are stored B, G, R (stb swaps them to
    // R, G, B), 15/16-bit ones come as R, G, B.
    void Convert(uint8_t* out) const {
        switch (h_.comp) {
            case 1: out[0] = out[1] = out[2] = raw_[0], out[3] = 255; return;
            case 2: out[0] = out[1] = out[2] = raw_[0], out[3] = raw_[1]; return;
            default: break;
        }
        const bool swap = h_.rgb16;
        out[0] = raw_[swap ? 2 : 0], out[1] = raw_[1], out[2] = raw_[swap ? 0 : 2];
        out[3] = h_.comp == 4 ? raw_[3] : 255;
    }

    StbCursor& in_;
    const Header& h_;
    std::unique_ptr<uint8_t, BlockReleaser> map_;
    uint8_t raw_[4] = {};
    int count_ = 0;
    bool repeating_ = false;
};

// Plain rows of stb's own layouts are copied only when whole; stb leaves a row
// cut short as the heap gave it, so such a file is left to stb.
bool PlainRowsComplete(const StbCursor& in, const Header& h) {
    const bool plain = h.mapped == 0 && !h.rle && !h.rgb16;
    const uint64_t bytes = uint64_t(h.width) * uint64_t(h.height) * uint64_t(h.comp);
    return !plain || in.Left() >= bytes;
}

}  // namespace

std::optional<ReadOutcome> DecodeTgaInBands(Bytes bytes, const PictureInfo& info,
                                            ImageTarget& target) {
    StbCursor in(bytes);
    Header h;
    if (!ReadHeader(in, h) || h.width != info.width || h.height != info.height) return std::nullopt;
    in.Skip(std::size_t(h.idLength));
    PixelReader pixels(in, h);
    bool complete = false;
    if (!pixels.ReadMap(&complete)) return ReadOutcome::Declined();
    if (!complete || !PlainRowsComplete(in, h)) return std::nullopt;
    const bool topFirst = (h.descriptor >> 5 & 1) != 0;
    InOrderRows rows(target, topFirst ? RowOrder::TopDown : RowOrder::BottomUp);
    if (!rows.Start(h.width, h.height)) return ReadOutcome::Declined();
    for (int y = 0; y < h.height; ++y) pixels.Row(rows.Next());
    rows.Finish();
    return ReadOutcome::Done();
}

}  // namespace imagelib::decode
