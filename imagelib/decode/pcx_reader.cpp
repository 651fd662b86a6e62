// PCX: a 128-byte header, then scan lines of `planes` runs of `bytesPerLine` bytes
// each, run-length coded (a byte 0xC0 | n repeats the next byte n times), and for
// 8-bit pictures a 256-colour palette after a 0x0C byte at the end of the file.
//
// Layouts read: 1 bit × 1 plane (black and white, or the header's two colours),
// 1 bit × 2..4 planes and 2 or 4 bits × 1 plane (the header's 16-colour palette),
// 8 bits × 1 plane (the end palette, grey without one), 8 bits × 3 planes (R, G, B)
// and 8 bits × 4 planes (R, G, B, A).
//
// Byte budget: a run of 63 bytes costs 2 bytes; at 1 bit a pixel that is 252
// pixels a byte, so 256.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kEndPaletteSize = 769;  // 0x0C and 256 × R, G, B

struct ReleaseBlock {
    void operator()(uint8_t* block) const { imagelib::Release(block); }
};
using Block = std::unique_ptr<uint8_t[], ReleaseBlock>;

uint16_t Get16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

struct Header {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    int planes = 0;
    std::size_t bytesPerLine = 0;
    bool compressed = false;
};

bool Matches(Bytes head) {
    // Manufacturer 10, a known version, encoding 0 or 1, a known depth.
    if (head.size() < 4 || head[0] != 0x0A || head[1] > 5 || head[1] == 1) return false;
    return head[2] <= 1 && (head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8);
}

bool KnownLayout(int bits, int planes) {
    if (bits == 1) return planes >= 1 && planes <= 4;
    if (bits == 2 || bits == 4) return planes == 1;
    return bits == 8 && (planes == 1 || planes == 3 || planes == 4);
}

ReadOutcome ReadHeader(Bytes bytes, Header& header) {
    if (!Matches(bytes)) return ReadOutcome::Refuse(text::kNotPcx);
    if (bytes.size() < kHeaderSize) return ReadOutcome::Refuse(text::kCorruptPcx);
    const uint8_t* h = bytes.data();
    const int xMin = Get16(h + 4), yMin = Get16(h + 6), xMax = Get16(h + 8), yMax = Get16(h + 10);
    if (xMax < xMin || yMax < yMin) return ReadOutcome::Refuse(text::kCorruptPcx);
    header.width = xMax - xMin + 1;
    header.height = yMax - yMin + 1;
    header.bits = h[3];
    header.planes = h[65];
    header.bytesPerLine = Get16(h + 66);
    header.compressed = h[2] == 1;
    if (!KnownLayout(header.bits, header.planes)) return ReadOutcome::Refuse(text::kUnsupportedPcx);
    if (header.bytesPerLine * 8 < std::size_t(header.width) * header.bits) {
        return ReadOutcome::Refuse(text::kCorruptPcx);
    }
    return ReadOutcome::Done();
}

// The end palette's bytes, or null when the file has none.
const uint8_t* EndPalette(Bytes bytes) {
    if (bytes.size() < kHeaderSize + kEndPaletteSize) return nullptr;
    const uint8_t* marker = bytes.data() + bytes.size() - kEndPaletteSize;
    return *marker == 0x0C ? marker + 1 : nullptr;
}

// 1 bit × 1 plane is black and white unless the header gives two distinct colours.
bool HeaderMonoPalette(const uint8_t* header) {
    return std::memcmp(header + 16, header + 19, 3) != 0;
}

bool Grey(const uint8_t* rgb) {
    return rgb[0] == rgb[1] && rgb[1] == rgb[2];
}

// No end palette (grey levels), or one of grey entries only, as greyscale
// writers give it.
bool GreyPalette(const uint8_t* palette) {
    if (palette == nullptr) return true;
    for (int i = 0; i < 256; ++i)
        if (!Grey(palette + 3 * i)) return false;
    return true;
}

int StoredChannels(Bytes bytes, const Header& header) {
    if (header.bits == 8 && header.planes >= 3) return header.planes;
    if (header.bits == 8) return GreyPalette(EndPalette(bytes)) ? 1 : 3;
    if (header.bits == 1 && header.planes == 1) {
        const uint8_t* h = bytes.data();
        return HeaderMonoPalette(h) && !(Grey(h + 16) && Grey(h + 19)) ? 3 : 1;
    }
    return 3;
}

ReadOutcome Info(Bytes bytes, PictureInfo& info) {
    Header header;
    if (ReadOutcome outcome = ReadHeader(bytes, header); outcome.status != ReadStatus::Decoded) {
        return outcome;
    }
    info = {header.width, header.height, StoredChannels(bytes, header)};
    return ReadOutcome::Done();
}

// The picture's bytes after the header, run-length coded or not; runs may go on
// from one scan line into the next.
class ScanLines {
public:
    ScanLines(Bytes data, bool compressed) : data_(data), compressed_(compressed) {}

    bool Fill(uint8_t* line, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (runLeft_ > 0) {
                const std::size_t n = std::min(runLeft_, size - done);
                std::memset(line + done, runValue_, n);
                runLeft_ -= n;
                done += n;
                continue;
            }
            if (at_ >= data_.size()) return false;
            const uint8_t code = data_[at_++];
            if (!compressed_ || (code & 0xC0) != 0xC0) {
                line[done++] = code;
                continue;
            }
            if (at_ >= data_.size()) return false;
            runLeft_ = code & 0x3F;
            runValue_ = data_[at_++];
        }
        return true;
    }

private:
    Bytes data_;
    bool compressed_;
    std::size_t at_ = 0;
    std::size_t runLeft_ = 0;
    uint8_t runValue_ = 0;
};

struct Palette {
    uint8_t rgb[256 * 3] = {};
};

Palette MakePalette(Bytes bytes, const Header& header) {
    Palette palette;
    const uint8_t* h = bytes.data();
    if (header.bits == 8 && header.planes == 1) {
        if (const uint8_t* end = EndPalette(bytes)) {
            std::memcpy(palette.rgb, end, 768);
        } else {
            for (int i = 0; i < 256; ++i) std::memset(palette.rgb + 3 * i, i, 3);
        }
    } else if (header.bits == 1 && header.planes == 1 && !HeaderMonoPalette(h)) {
        std::memset(palette.rgb + 3, 0xFF, 3);
    } else {
        std::memcpy(palette.rgb, h + 16, 48);
    }
    return palette;
}

// The colour index of pixel x in a line of `planes` runs of bytesPerLine bytes.
int IndexAt(const uint8_t* line, const Header& header, int32_t x) {
    if (header.planes == 1) {
        const std::size_t bit = std::size_t(x) * header.bits;
        const int shift = 8 - header.bits - int(bit % 8);
        return (line[bit / 8] >> shift) & ((1 << header.bits) - 1);
    }
    int index = 0;
    for (int plane = 0; plane < header.planes; ++plane) {
        const uint8_t byte = line[plane * header.bytesPerLine + std::size_t(x) / 8];
        index |= ((byte >> (7 - x % 8)) & 1) << plane;
    }
    return index;
}

void ConvertLine(const uint8_t* line, const Header& header, const Palette& palette, uint8_t* out) {
    const std::size_t stride = header.bytesPerLine;
    for (int32_t x = 0; x < header.width; ++x, out += 4) {
        if (header.bits == 8 && header.planes >= 3) {
            out[0] = line[2 * stride + x];
            out[1] = line[stride + x];
            out[2] = line[x];
            out[3] = header.planes == 4 ? line[3 * stride + x] : 0xFF;
            continue;
        }
        const uint8_t* rgb = palette.rgb + 3 * IndexAt(line, header, x);
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        out[3] = 0xFF;
    }
}

ReadOutcome Decode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    Header header;
    if (ReadOutcome outcome = ReadHeader(bytes, header); outcome.status != ReadStatus::Decoded) {
        return outcome;
    }
    Bytes data = bytes.subspan(kHeaderSize);
    if (header.bits == 8 && header.planes == 1 && EndPalette(bytes) != nullptr) {
        data = data.first(data.size() - kEndPaletteSize);
    }
    const std::size_t lineSize = header.bytesPerLine * header.planes;
    // Every scan line costs at least one byte of data (a run gives at most 63).
    if (data.size() * 63 < lineSize) return ReadOutcome::Refuse(text::kCorruptPcx);
    Block line(static_cast<uint8_t*>(imagelib::Allocate(lineSize)));
    if (!line) return ReadOutcome::Declined();
    const Palette palette = MakePalette(bytes, header);

    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(header.width, header.height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    ScanLines scanLines(data, header.compressed);
    for (int32_t y = 0; y < header.height; ++y) {
        if (!scanLines.Fill(line.get(), lineSize)) return ReadOutcome::Refuse(text::kCorruptPcx);
        ConvertLine(line.get(), header, palette, rows + std::ptrdiff_t(y) * pitch);
    }
    return ReadOutcome::Done();
}

}  // namespace

extern const Reader kPcxReader;
const Reader kPcxReader = {"pcx", Matches, Info, Decode, 256};

}  // namespace imagelib::decode
