// The "dds" row: the 128-byte header ("DDS " and a 124-byte surface description),
// DXT1 to DXT5 blocks and uncompressed 24- and 32-bit pixels with channel masks.
// Only the first mip-map level is read; a cube map comes back as its six faces
// stacked top to bottom in the file's order. DXT2 and DXT4 are returned as stored,
// that is with their colours still multiplied by alpha.
#include <bit>
#include <cstring>

#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

constexpr const char* kCorrupt = text::kCorruptDds;
constexpr std::size_t kDdsHeaderSize = 128;

constexpr uint32_t kSurfaceSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;  // +X, -X, +Y, -Y, +Z, -Z
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kMaxMipLevels = 32;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

enum class Encoding { Dxt1, Dxt3, Dxt5, Masked };

// One channel of an uncompressed pixel: its bits are (pixel & mask) >> shift,
// from 0 to max, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    uint8_t From(uint32_t pixel, uint8_t absent) const {
        if (max == 0) return absent;
        const uint64_t value = (pixel & mask) >> shift;
        return static_cast<uint8_t>((value * 255 + max / 2) / max);
    }
};

struct Layout {
    Encoding encoding = Encoding::Masked;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t faces = 1;
    uint32_t bytesPerPixel = 0;    // uncompressed only
    Channel channels[4];           // R, G, B, A; uncompressed only
    uint64_t firstLevelBytes = 0;  // one face's first level
    uint64_t faceBytes = 0;        // one face with all its levels
};

uint64_t LevelBytes(const Layout& layout, uint32_t width, uint32_t height) {
    if (layout.encoding == Encoding::Masked) return uint64_t{width} * height * layout.bytesPerPixel;
    const uint64_t blocks = uint64_t{(width + 3) / 4} * ((height + 3) / 4);
    return blocks * (layout.encoding == Encoding::Dxt1 ? 8 : 16);
}

// Refuses masks whose bits are not one run inside the pixel.
bool MakeChannel(uint32_t mask, uint32_t bitCount, Channel* channel) {
    if (mask == 0) return true;
    if (bitCount < 32 && (mask >> bitCount) != 0) return false;
    channel->mask = mask;
    channel->shift = std::countr_zero(mask);
    channel->max = mask >> channel->shift;
    return (channel->max & (channel->max + 1)) == 0;
}

const char* ReadPixelFormat(const uint8_t* header, Layout* layout) {
    const uint32_t flags = Le32(header + 80);
    if (flags & kPixelFourCC) {
        switch (Le32(header + 84)) {
            case FourCC("DXT1"): layout->encoding = Encoding::Dxt1; return nullptr;
            case FourCC("DXT2"):
            case FourCC("DXT3"): layout->encoding = Encoding::Dxt3; return nullptr;
            case FourCC("DXT4"):
            case FourCC("DXT5"): layout->encoding = Encoding::Dxt5; return nullptr;
            default: return text::kDdsFourCC;
        }
    }
    if (!(flags & kPixelRGB)) return text::kDdsPixelFormat;
    const uint32_t bitCount = Le32(header + 88);
    if (bitCount != 24 && bitCount != 32) return text::kDdsBitCount;
    layout->encoding = Encoding::Masked;
    layout->bytesPerPixel = bitCount / 8;
    const uint32_t alphaMask = (flags & kPixelAlpha) ? Le32(header + 104) : 0;
    const uint32_t masks[4] = {Le32(header + 92), Le32(header + 96), Le32(header + 100), alphaMask};
    for (int i = 0; i < 4; ++i)
        if (!MakeChannel(masks[i], bitCount, &layout->channels[i])) return text::kDdsChannelMask;
    return nullptr;
}

const char* ReadSize(const uint8_t* header, Layout* layout) {
    layout->height = Le32(header + 12);
    layout->width = Le32(header + 16);
    if (layout->width == 0 || layout->height == 0) return kCorrupt;
    if (!WithinPictureLimits(layout->width, int64_t{layout->height} * layout->faces))
        return text::kTooLarge;
    return nullptr;
}

const char* ReadMipChain(const uint8_t* header, Layout* layout) {
    uint32_t levels = (Le32(header + 8) & kFlagMipMapCount) ? Le32(header + 28) : 1;
    if (levels == 0) levels = 1;
    if (levels > kMaxMipLevels) return kCorrupt;
    uint32_t width = layout->width, height = layout->height;
    for (uint32_t level = 0; level < levels; ++level) {
        layout->faceBytes += LevelBytes(*layout, width, height);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    layout->firstLevelBytes = LevelBytes(*layout, layout->width, layout->height);
    return nullptr;
}

const char* ReadHeader(const uint8_t* bytes, std::size_t size, Layout* layout) {
    if (size < kDdsHeaderSize || std::memcmp(bytes, "DDS ", 4) != 0) return kCorrupt;
    if (Le32(bytes + 4) != kSurfaceSize || Le32(bytes + 76) != kPixelFormatSize) return kCorrupt;
    const uint32_t caps2 = Le32(bytes + 112);
    if ((caps2 & kCaps2Volume) || ((Le32(bytes + 8) & kFlagDepth) && Le32(bytes + 24) > 1))
        return text::kDdsVolume;
    if (caps2 & kCaps2CubeMap) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) return text::kDdsPartialCube;
        layout->faces = 6;
    }
    if (const char* failure = ReadPixelFormat(bytes, layout)) return failure;
    if (const char* failure = ReadSize(bytes, layout)) return failure;
    return ReadMipChain(bytes, layout);
}

uint64_t BytesNeeded(const Layout& layout) {
    return kDdsHeaderSize + (layout.faces - 1) * layout.faceBytes + layout.firstLevelBytes;
}

// A decoded 4 × 4 block: 16 R, G, B, A pixels, row by row.
using Block = uint8_t[16][4];

void Expand565(uint16_t colour, uint8_t* rgb) {
    const Rgb8 wide = WidenRGB565(colour);
    rgb[0] = wide.red;
    rgb[1] = wide.green;
    rgb[2] = wide.blue;
}

uint8_t Mix(uint32_t a, uint32_t b, uint32_t weightA, uint32_t weightB) {
    return static_cast<uint8_t>((a * weightA + b * weightB) / (weightA + weightB));
}

// The colour half of every DXT block. Only DXT1 knows the 3-colour mode (colour 0
// not above colour 1), whose fourth entry is transparent black.
void DecodeColours(const uint8_t* block, bool allowThreeColour, Block& out) {
    const uint16_t c0 = Le16(block), c1 = Le16(block + 2);
    uint8_t palette[4][4] = {};
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    const bool fourColour = c0 > c1 || !allowThreeColour;
    for (int i = 0; i < 3; ++i) {
        if (fourColour) {
            palette[2][i] = Mix(palette[0][i], palette[1][i], 2, 1);
            palette[3][i] = Mix(palette[0][i], palette[1][i], 1, 2);
        } else {
            palette[2][i] = Mix(palette[0][i], palette[1][i], 1, 1);
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 255;
    palette[3][3] = fourColour ? 255 : 0;
    const uint32_t indices = Le32(block + 4);
    for (int p = 0; p < 16; ++p) std::memcpy(out[p], palette[indices >> (2 * p) & 3], 4);
}

// DXT2/3: sixteen explicit 4-bit alphas.
void DecodeExplicitAlpha(const uint8_t* block, Block& out) {
    for (int p = 0; p < 16; ++p) {
        const uint8_t nibble = (block[p / 2] >> (4 * (p % 2))) & 15;
        out[p][3] = static_cast<uint8_t>(nibble * 17);
    }
}

// DXT4/5: two alpha endpoints and 3-bit indices into 8 (or 6 plus 0 and 255) steps.
void DecodeInterpolatedAlpha(const uint8_t* block, Block& out) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint8_t steps[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) steps[i + 1] = Mix(a0, a1, 7 - i, i);
    } else {
        for (uint32_t i = 1; i < 5; ++i) steps[i + 1] = Mix(a0, a1, 5 - i, i);
        steps[6] = 0;
        steps[7] = 255;
    }
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i) indices |= uint64_t{block[2 + i]} << (8 * i);
    for (int p = 0; p < 16; ++p) out[p][3] = steps[indices >> (3 * p) & 7];
}

void DecodeBlock(Encoding encoding, const uint8_t* block, Block& out) {
    if (encoding == Encoding::Dxt1) return DecodeColours(block, true, out);
    DecodeColours(block + 8, false, out);
    if (encoding == Encoding::Dxt3)
        DecodeExplicitAlpha(block, out);
    else
        DecodeInterpolatedAlpha(block, out);
}

// Writes one face's first level into `face` (height rows of width R, G, B, A
// pixels, `rowBytes` apart).
void DecodeCompressedFace(const Layout& layout, const uint8_t* data, uint8_t* face,
                          std::size_t rowBytes) {
    const std::size_t blockBytes = layout.encoding == Encoding::Dxt1 ? 8 : 16;
    for (uint32_t by = 0; by < layout.height; by += 4) {
        for (uint32_t bx = 0; bx < layout.width; bx += 4, data += blockBytes) {
            Block block;
            DecodeBlock(layout.encoding, data, block);
            for (uint32_t y = 0; y < 4 && by + y < layout.height; ++y)
                for (uint32_t x = 0; x < 4 && bx + x < layout.width; ++x)
                    std::memcpy(face + (by + y) * rowBytes + (bx + x) * 4, block[y * 4 + x], 4);
        }
    }
}

// Rows of an uncompressed level are packed: width × bytes per pixel, no padding.
void DecodeMaskedFace(const Layout& layout, const uint8_t* data, uint8_t* face,
                      std::size_t rowBytes) {
    for (uint32_t y = 0; y < layout.height; ++y, face += rowBytes) {
        uint8_t* out = face;
        for (uint32_t x = 0; x < layout.width; ++x, data += layout.bytesPerPixel, out += 4) {
            uint32_t pixel = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16;
            if (layout.bytesPerPixel == 4) pixel |= uint32_t{data[3]} << 24;
            for (int c = 0; c < 3; ++c) out[c] = layout.channels[c].From(pixel, 0);
            out[3] = layout.channels[3].From(pixel, 255);
        }
    }
}

bool HasDdsSignature(Bytes head) {
    return head.size() >= 4 && std::memcmp(head.data(), "DDS ", 4) == 0;
}

// A header is refused when the bytes hold less than a decode reads (the header,
// then every face up to the end of the last face's first level).
const char* ReadWholeHeader(Bytes bytes, Layout* layout) {
    if (const char* failure = ReadHeader(bytes.data(), bytes.size(), layout)) return failure;
    return BytesNeeded(*layout) > bytes.size() ? kCorrupt : nullptr;
}

ReadOutcome Info(Bytes bytes, PictureInfo& info) {
    Layout layout;
    if (const char* failure = ReadWholeHeader(bytes, &layout)) return ReadOutcome::Refuse(failure);
    const bool alpha = layout.encoding != Encoding::Masked || layout.channels[3].max != 0;
    info = {int32_t(layout.width), int32_t(layout.height * layout.faces), alpha ? 4 : 3};
    return ReadOutcome::Done();
}

ReadOutcome Decode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    Layout layout;
    if (const char* failure = ReadWholeHeader(bytes, &layout)) return ReadOutcome::Refuse(failure);
    const auto width = int32_t(layout.width), height = int32_t(layout.height * layout.faces);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(width, height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    const std::size_t faceOut = std::size_t(pitch) * layout.height;
    for (uint32_t face = 0; face < layout.faces; ++face) {
        const uint8_t* data = bytes.data() + kDdsHeaderSize + face * layout.faceBytes;
        uint8_t* out = rows + face * faceOut;
        if (layout.encoding == Encoding::Masked)
            DecodeMaskedFace(layout, data, out, pitch);
        else
            DecodeCompressedFace(layout, data, out, pitch);
    }
    SwapRedBlueInPlace(rows, pitch, width, height);
    return ReadOutcome::Done();
}

}  // namespace

// No byte budget: the header's own count of the bytes a decode reads is checked
// exactly (ReadWholeHeader).
extern const Reader kDdsReader = {"dds", HasDdsSignature, Info, Decode, 0};

}  // namespace imagelib::decode
