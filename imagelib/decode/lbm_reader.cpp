// IFF pictures: a FORM of type ILBM (bit planes, one row of each plane in turn)
// or PBM (one byte a pixel), with the chunks BMHD (size, depth, masking,
// compression), CMAP (the palette), CAMG (display modes: HAM and extra half-brite)
// and BODY (the rows, plain or ByteRun1-coded).
//
// Read: 1 to 8 planes through the palette (grey without one), extra half-brite
// (6 planes: indices 32..63 are 0..31 at half brightness), HAM6 and HAM8, 24-bit
// (R, G, B planes) and 32-bit (and alpha) ILBM, the mask plane (skipped) and the
// transparent colour (alpha 0).
//
// Byte budget: a ByteRun1 run of 128 bytes costs 2 bytes; in a 1-plane ILBM that
// is 512 pixels a byte.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

constexpr uint32_t kHam = 0x800;
constexpr uint32_t kExtraHalfBrite = 0x80;

enum Masking { kNoMask = 0, kMaskPlane = 1, kTransparentColour = 2 };

struct ReleaseBlock {
    void operator()(uint8_t* block) const { imagelib::Release(block); }
};
using Block = std::unique_ptr<uint8_t[], ReleaseBlock>;

uint16_t Get16(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}
uint32_t Get32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

struct Picture {
    bool chunky = false;  // PBM
    int32_t width = 0;
    int32_t height = 0;
    int planes = 0;
    int masking = kNoMask;
    bool compressed = false;
    int transparent = 0;
    const uint8_t* palette = nullptr;
    int colours = 0;
    uint32_t modes = 0;  // CAMG
    Bytes body;
    bool hasBody = false;

    bool Ham() const { return !chunky && (modes & kHam) && (planes == 6 || planes == 8); }
    bool Deep() const { return planes == 24 || planes == 32; }
    bool HalfBrite() const {
        return !Ham() && planes == 6 && ((modes & kExtraHalfBrite) || colours == 32);
    }
};

bool Matches(Bytes head) {
    return head.size() >= 12 && std::memcmp(head.data(), "FORM", 4) == 0 &&
           (std::memcmp(head.data() + 8, "ILBM", 4) == 0 ||
            std::memcmp(head.data() + 8, "PBM ", 4) == 0);
}

bool ReadBitmapHeader(Bytes chunk, Picture& picture) {
    if (chunk.size() < 20) return false;
    const uint8_t* c = chunk.data();
    picture.width = Get16(c);
    picture.height = Get16(c + 2);
    picture.planes = c[8];
    picture.masking = c[9];
    picture.compressed = c[10] == 1;
    picture.transparent = Get16(c + 12);
    return c[10] <= 1;
}

bool KnownLayout(const Picture& picture) {
    if (picture.width == 0 || picture.height == 0) return false;
    if (picture.chunky)
        return picture.planes >= 1 && picture.planes <= 8 && picture.masking != kMaskPlane;
    return (picture.planes >= 1 && picture.planes <= 8) || picture.Deep();
}

// Walks the chunks up to BODY.
ReadOutcome Parse(Bytes bytes, Picture& picture) {
    if (!Matches(bytes)) return ReadOutcome::Refuse(text::kNotLbm);
    picture.chunky = bytes[8] == 'P';
    bool hasHeader = false;
    std::size_t at = 12;
    while (!picture.hasBody && bytes.size() - at >= 8) {
        const uint8_t* id = bytes.data() + at;
        const std::size_t size = std::min<std::size_t>(Get32(id + 4), bytes.size() - at - 8);
        const Bytes chunk = bytes.subspan(at + 8, size);
        if (std::memcmp(id, "BMHD", 4) == 0) {
            if (!ReadBitmapHeader(chunk, picture))
                return ReadOutcome::Refuse(text::kUnsupportedLbm);
            hasHeader = true;
        } else if (std::memcmp(id, "CMAP", 4) == 0) {
            picture.palette = chunk.data();
            picture.colours = int(std::min<std::size_t>(chunk.size() / 3, 256));
        } else if (std::memcmp(id, "CAMG", 4) == 0 && chunk.size() >= 4) {
            picture.modes = Get32(chunk.data());
        } else if (std::memcmp(id, "BODY", 4) == 0) {
            picture.body = chunk;
            picture.hasBody = true;
        }
        at += 8 + size + (size & 1);
        at = std::min(at, bytes.size());
    }
    if (!hasHeader || !picture.hasBody) return ReadOutcome::Refuse(text::kCorruptLbm);
    if (!KnownLayout(picture)) return ReadOutcome::Refuse(text::kUnsupportedLbm);
    return ReadOutcome::Done();
}

int StoredChannels(const Picture& picture) {
    if (picture.Deep()) return picture.planes / 8;
    if (picture.Ham()) return 3;
    if (picture.masking == kTransparentColour) return 4;
    return picture.palette != nullptr ? 3 : 1;
}

ReadOutcome Info(Bytes bytes, PictureInfo& info) {
    Picture picture;
    if (ReadOutcome outcome = Parse(bytes, picture); outcome.status != ReadStatus::Decoded) {
        return outcome;
    }
    info = {picture.width, picture.height, StoredChannels(picture)};
    return ReadOutcome::Done();
}

// The BODY's bytes, plain or ByteRun1 (n < 128: n + 1 literal bytes; n > 128:
// the next byte 257 - n times; 128: nothing); runs may go on into the next row.
class Rows {
public:
    Rows(Bytes data, bool compressed) : data_(data), compressed_(compressed) {}

    bool Fill(uint8_t* row, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (repeatLeft_ > 0 || literalLeft_ > 0) {
                done += Continue(row + done, size - done);
                continue;
            }
            if (at_ >= data_.size()) return false;
            if (!compressed_) {
                literalLeft_ = data_.size() - at_;
                continue;
            }
            const uint8_t code = data_[at_++];
            if (code < 128) {
                literalLeft_ = std::size_t(code) + 1;
            } else if (code > 128) {
                if (at_ >= data_.size()) return false;
                repeatLeft_ = 257 - std::size_t(code);
                repeatValue_ = data_[at_++];
            }
        }
        return true;
    }

private:
    // Copies from the current run; returns how many bytes (0 when the data ran out).
    std::size_t Continue(uint8_t* out, std::size_t room) {
        if (repeatLeft_ > 0) {
            const std::size_t n = std::min(repeatLeft_, room);
            std::memset(out, repeatValue_, n);
            repeatLeft_ -= n;
            return n;
        }
        const std::size_t n = std::min({literalLeft_, room, data_.size() - at_});
        std::memcpy(out, data_.data() + at_, n);
        at_ += n;
        literalLeft_ = n == 0 ? 0 : literalLeft_ - n;
        return n;
    }

    Bytes data_;
    bool compressed_;
    std::size_t at_ = 0;
    std::size_t repeatLeft_ = 0;
    std::size_t literalLeft_ = 0;
    uint8_t repeatValue_ = 0;
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
};

Colour PaletteColour(const Picture& picture, int index) {
    if (picture.palette == nullptr) {
        const int top = (1 << picture.planes) - 1;
        const uint8_t grey = uint8_t(index * 255 / top);
        return {grey, grey, grey};
    }
    int shift = 0;
    if (picture.HalfBrite() && index >= 32) {
        index -= 32;
        shift = 1;
    }
    if (index >= picture.colours) return {};
    const uint8_t* rgb = picture.palette + 3 * index;
    return {uint8_t(rgb[0] >> shift), uint8_t(rgb[1] >> shift), uint8_t(rgb[2] >> shift)};
}

// Bits `first` to `first + count - 1` of pixel x, from one bit plane each.
uint32_t PlaneBits(const uint8_t* row, std::size_t planeBytes, int first, int count, int32_t x) {
    uint32_t value = 0;
    const uint8_t* byte = row + std::size_t(first) * planeBytes + std::size_t(x) / 8;
    const int shift = 7 - x % 8;
    for (int bit = 0; bit < count; ++bit, byte += planeBytes)
        value |= ((*byte >> shift) & 1u) << bit;
    return value;
}

// HAM: the top two bits keep the last colour and set one component (or, 0, take
// a palette colour); HAM6 sets the component's top 4 bits, HAM8 its top 6.
Colour HamStep(const Picture& picture, Colour last, uint32_t value) {
    const int valueBits = picture.planes - 2;
    const uint32_t data = value & ((1u << valueBits) - 1);
    const uint8_t level = valueBits == 4 ? uint8_t(data * 17) : uint8_t(data << 2 | data >> 4);
    switch (value >> valueBits) {
        case 0: return PaletteColour(picture, int(data));
        case 1: last.b = level; break;
        case 2: last.r = level; break;
        default: last.g = level; break;
    }
    return last;
}

void Put(uint8_t* out, Colour colour, uint8_t alpha) {
    out[0] = colour.b;
    out[1] = colour.g;
    out[2] = colour.r;
    out[3] = alpha;
}

void ConvertRow(const Picture& picture, const uint8_t* row, std::size_t planeBytes, uint8_t* out) {
    Colour last = picture.Ham() ? PaletteColour(picture, 0) : Colour{};
    for (int32_t x = 0; x < picture.width; ++x, out += 4) {
        if (picture.Deep()) {
            const Colour colour{uint8_t(PlaneBits(row, planeBytes, 0, 8, x)),
                                uint8_t(PlaneBits(row, planeBytes, 8, 8, x)),
                                uint8_t(PlaneBits(row, planeBytes, 16, 8, x))};
            const bool alpha = picture.planes == 32;
            Put(out, colour, alpha ? uint8_t(PlaneBits(row, planeBytes, 24, 8, x)) : 0xFF);
            continue;
        }
        const uint32_t value = picture.chunky ? row[x] & ((1u << picture.planes) - 1)
                                              : PlaneBits(row, planeBytes, 0, picture.planes, x);
        if (picture.Ham()) {
            last = HamStep(picture, last, value);
            Put(out, last, 0xFF);
            continue;
        }
        const bool clear =
            picture.masking == kTransparentColour && int(value) == picture.transparent;
        Put(out, PaletteColour(picture, int(value)), clear ? 0 : 0xFF);
    }
}

ReadOutcome Decode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    Picture picture;
    if (ReadOutcome outcome = Parse(bytes, picture); outcome.status != ReadStatus::Decoded) {
        return outcome;
    }
    // A PBM row is one byte a pixel, an ILBM row one 16-bit-aligned row per plane
    // (and the mask's); both rows have an even length.
    const std::size_t width = std::size_t(picture.width);
    const std::size_t planeBytes = picture.chunky ? width + (width & 1) : (width + 15) / 16 * 2;
    const int storedPlanes = picture.chunky ? 1 : picture.planes + (picture.masking == kMaskPlane);
    const std::size_t rowSize = planeBytes * storedPlanes;
    // Every row costs at least one byte of BODY (a run gives at most 128).
    if (picture.body.size() * 128 < rowSize) return ReadOutcome::Refuse(text::kCorruptLbm);
    Block row(static_cast<uint8_t*>(imagelib::Allocate(rowSize)));
    if (!row) return ReadOutcome::Declined();

    int32_t pitch = 0;
    uint8_t* pixels = target.RowsWithRoom(picture.width, picture.height, &pitch);
    if (pixels == nullptr) return ReadOutcome::Declined();
    Rows rows(picture.body, picture.compressed);
    for (int32_t y = 0; y < picture.height; ++y) {
        if (!rows.Fill(row.get(), rowSize)) return ReadOutcome::Refuse(text::kCorruptLbm);
        ConvertRow(picture, row.get(), planeBytes, pixels + std::ptrdiff_t(y) * pitch);
    }
    return ReadOutcome::Done();
}

}  // namespace

extern const Reader kLbmReader;
const Reader kLbmReader = {"lbm", Matches, Info, Decode, 512};

}  // namespace imagelib::decode
