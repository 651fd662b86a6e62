// The picture limits, in every format the loaders read: small files that claim
// huge pictures are refused from their headers, from memory and from a file, with
// a text, and the heap never holds more than a little while they are looked at.
// Each format is asked for several sizes: far beyond the picture limit (2^27
// pixels), 20000 × 20000 (beyond it, yet within every decoder's own limit),
// exactly at it (16384 × 8192, which only a file of some size can honestly hold:
// the byte budget refuses it), and, where the header can say so, a side beyond
// 2^24 with a single row.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "support/byte_builder.h"
#include "support/files.h"
#include "support/formats.h"
#include "support/heap_watch.h"

namespace {

using namespace test_support;
using Bytes = ByteVector;

constexpr long long kSmallHeap = 1 << 20;  // what looking at a header may take
constexpr const char* kTooLarge = "Image too large to decode";
constexpr const char* kTooShort = "Corrupt image: file too short for its size";

Bytes Png(uint32_t w, uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, w), PutBe32(header, h);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutPngChunk(out, "IHDR", header);
    PutPngChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PutPngChunk(out, "IEND", {});
    return out;
}

Bytes Dds(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "DDS ");
    PutLe32(out, 124), PutLe32(out, 0x1007), PutLe32(out, h), PutLe32(out, w);
    PutZeros(out, 76 - out.size());
    PutLe32(out, 32), PutLe32(out, 0x4);
    PutText(out, "DXT1");
    PutZeros(out, 108 - out.size());
    PutLe32(out, 0x1000);
    PutZeros(out, 128 + 64 - out.size());
    return out;
}

// The 40-byte header without a file header (as in an icon) ...
Bytes Dib(uint32_t w, uint32_t h, uint16_t bits, uint32_t compression) {
    Bytes out;
    PutLe32(out, 40), PutLe32(out, w), PutLe32(out, h), PutLe16(out, 1), PutLe16(out, bits);
    PutLe32(out, compression);
    PutZeros(out, 40 - out.size());
    return out;
}

// ... and with one: 24-bit, or 8-bit run-length coded (RLE8) with a grey palette.
Bytes BmpOf(uint32_t w, uint32_t h, uint16_t bits, uint32_t compression) {
    Bytes palette;
    for (uint32_t i = 0; bits == 8 && i < 256; ++i)
        palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    const uint32_t offset = 14 + 40 + uint32_t(palette.size());
    Bytes out;
    PutText(out, "BM");
    PutLe32(out, offset + 64), PutLe32(out, 0), PutLe32(out, offset);
    const Bytes dib = Dib(w, h, bits, compression);
    out.insert(out.end(), dib.begin(), dib.end());
    out.insert(out.end(), palette.begin(), palette.end());
    PutZeros(out, 62);
    out.insert(out.end(), {0, 1});  // RLE8: end of picture
    return out;
}

Bytes Bmp(uint32_t w, uint32_t h) {
    return BmpOf(w, h, 24, 0);
}
Bytes BmpRle8(uint32_t w, uint32_t h) {
    return BmpOf(w, h, 8, 1);
}

// An icon directory of one entry (type 1: icon, 2: cursor) holding `picture`.
Bytes IconOf(uint16_t type, const Bytes& picture) {
    Bytes out;
    PutLe16(out, 0), PutLe16(out, type), PutLe16(out, 1);
    out.insert(out.end(), {0, 0, 0, 0});  // 256 × 256, no palette
    PutLe16(out, type == 1 ? 1 : 0), PutLe16(out, 32);
    PutLe32(out, uint32_t(picture.size())), PutLe32(out, 22);
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

Bytes IcoPng(uint32_t w, uint32_t h) {
    return IconOf(1, Png(w, h));
}
Bytes CurDib(uint32_t w, uint32_t h) {
    Bytes dib = Dib(w, 2 * h, 32, 0);  // the colour rows and the mask count twice
    PutZeros(dib, 64);
    return IconOf(2, dib);
}

// An animated cursor of that one cursor: its claim is the cursor's.
Bytes Ani(uint32_t w, uint32_t h) {
    const Bytes cur = CurDib(w, h);
    Bytes out;
    PutText(out, "RIFF");
    PutLe32(out, uint32_t(4 + 44 + 12 + 8 + cur.size()));
    PutText(out, "ACONanih");
    PutLe32(out, 36);
    for (uint32_t word : {36u, 1u, 1u, 0u, 0u, 0u, 0u, 6u, 1u}) PutLe32(out, word);
    PutText(out, "LIST");
    PutLe32(out, uint32_t(12 + cur.size()));
    PutText(out, "framicon");
    PutLe32(out, uint32_t(cur.size()));
    out.insert(out.end(), cur.begin(), cur.end());
    return out;
}

Bytes Tga(uint32_t w, uint32_t h) {
    Bytes out = {0, 0, 2};
    PutZeros(out, 9);
    PutLe16(out, w), PutLe16(out, h);
    out.insert(out.end(), {24, 0x20});
    PutZeros(out, 64);
    return out;
}

Bytes Gif(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "GIF89a");
    PutLe16(out, w), PutLe16(out, h);
    out.insert(out.end(), {0, 0, 0, ','});
    PutLe16(out, 0), PutLe16(out, 0), PutLe16(out, w), PutLe16(out, h);
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return out;
}

Bytes Psd(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "8BPS");
    PutBe16(out, 1), PutZeros(out, 6), PutBe16(out, 3), PutBe32(out, h), PutBe32(out, w);
    PutBe16(out, 8), PutBe16(out, 3);
    PutBe32(out, 0), PutBe32(out, 0), PutBe32(out, 0), PutBe16(out, 0);
    PutZeros(out, 64);
    return out;
}

Bytes Pic(uint32_t w, uint32_t h) {
    Bytes out;
    PutBe32(out, 0x5380F634);
    PutZeros(out, 84);
    PutText(out, "PICT");
    PutBe16(out, w), PutBe16(out, h);
    PutBe32(out, 0x3F800000);  // ratio 1.0
    PutBe16(out, 3), PutBe16(out, 0);
    out.insert(out.end(), {0, 8, 0, 0xF0});
    PutZeros(out, 64);
    return out;
}

Bytes Text(const std::string& header) {
    Bytes out;
    PutText(out, header);
    PutZeros(out, 64);
    return out;
}

Bytes Hdr(uint32_t w, uint32_t h) {
    return Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " +
                std::to_string(w) + "\n");
}

Bytes Pnm(uint32_t w, uint32_t h) {
    return Text("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
}

Bytes Jpeg(uint32_t w, uint32_t h) {
    Bytes out = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8};
    PutBe16(out, h), PutBe16(out, w);
    out.insert(out.end(), {3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
    PutZeros(out, 64);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// 8-bit, one plane, run-length coded, 16-colour header palette.
Bytes Pcx(uint32_t w, uint32_t h) {
    Bytes out = {0x0A, 5, 1, 8};
    PutLe16(out, 0), PutLe16(out, 0), PutLe16(out, w - 1), PutLe16(out, h - 1);
    PutLe16(out, 72), PutLe16(out, 72);
    PutZeros(out, 48 + 1);
    out.push_back(1);                              // planes
    PutLe16(out, (w + 1) & ~1u), PutLe16(out, 1);  // bytes per line (even), colour palette
    PutZeros(out, 128 - out.size());
    out.insert(out.end(), {0xFF, 0, 0xFF, 0});
    PutZeros(out, 60);
    return out;
}

// An ILBM of 8 planes, ByteRun1, without a palette.
Bytes Lbm(uint32_t w, uint32_t h) {
    Bytes header;
    PutBe16(header, w), PutBe16(header, h), PutBe16(header, 0), PutBe16(header, 0);
    header.insert(header.end(), {8, 0, 1, 0});
    PutBe16(header, 0), header.insert(header.end(), {1, 1});
    PutBe16(header, w), PutBe16(header, h);
    Bytes body(64, 0x80);  // ByteRun1's no-op code
    Bytes out;
    PutText(out, "FORM");
    PutBe32(out, uint32_t(4 + 8 + header.size() + 8 + body.size()));
    PutText(out, "ILBM");
    PutText(out, "BMHD"), PutBe32(out, uint32_t(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    PutText(out, "BODY"), PutBe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An RGB canvas without layers.
Bytes Xcf(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "gimp xcf file");
    out.push_back(0);
    PutBe32(out, w), PutBe32(out, h), PutBe32(out, 0);
    PutBe32(out, 0), PutBe32(out, 0);  // the end of the properties
    PutBe32(out, 0), PutBe32(out, 0);  // no layers, no channels
    PutZeros(out, 64);
    return out;
}

// The headers below are of formats read through optional libraries; a build
// without a library leaves its builder unused.

// A lossless WebP header: sides of 14 bits, so at most 16384.
[[maybe_unused]] Bytes Webp(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "RIFF"), PutLe32(out, 4 + 8 + 5 + 16 + 1), PutText(out, "WEBP");
    PutText(out, "VP8L"), PutLe32(out, 5 + 16);
    out.push_back(0x2F);
    PutLe32(out, (w - 1) | (h - 1) << 14 | 1u << 28);
    PutZeros(out, 17);
    return out;
}

// A JPEG XL codestream of a size header and default metadata, no frame. Its
// fields are written low bit first; each side takes 30 bits, the width comes from
// the aspect ratio where one fits: 1 (square) or 7 (2 : 1).
[[maybe_unused]] Bytes Jxl(uint32_t w, uint32_t h) {
    Bytes out = {0xFF, 0x0A};
    std::size_t count = 0;  // bits written after the signature
    const auto put = [&](uint32_t value, int width) {
        for (int i = 0; i < width; ++i, ++count) {
            if (count % 8 == 0) out.push_back(0);
            out.back() |= uint8_t(((value >> i) & 1) << (count % 8));
        }
    };
    put(0, 1);                  // not a small size
    put(3, 2), put(h - 1, 30);  // height: 1 + u(30)
    const uint32_t ratio = w == h ? 1 : w == 2 * h ? 7 : 0;
    put(ratio, 3);
    if (ratio == 0) put(3, 2), put(w - 1, 30);
    put(1, 1);  // metadata: all default
    PutZeros(out, 16);
    return out;
}

// A little-endian TIFF: one grey strip, uncompressed.
[[maybe_unused]] Bytes Tiff(uint32_t w, uint32_t h) {
    Bytes out = {'I', 'I', 42, 0};
    PutLe32(out, 8);
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, w}, {257, 4, h}, {258, 3, 8},
                   {259, 3, 1}, {262, 3, 1}, {273, 4, 8 + 2 + 9 * 12 + 4},
                   {277, 3, 1}, {278, 4, h}, {279, 4, 64}};
    PutLe16(out, uint16_t(std::size(entries)));
    for (const auto& e : entries)
        PutLe16(out, e.tag), PutLe16(out, e.type), PutLe32(out, 1), PutLe32(out, e.value);
    PutLe32(out, 0);
    PutZeros(out, 64);
    return out;
}

[[maybe_unused]] Bytes Qoi(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "qoif"), PutBe32(out, w), PutBe32(out, h);
    out.insert(out.end(), {4, 0});
    PutZeros(out, 64);
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

[[maybe_unused]] Bytes Xpm(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "/* XPM */\nstatic char *bomb[] = {\n\"" + std::to_string(w) + " " +
                     std::to_string(h) + " 1 1\",\n\". c #FF0000\",\n\"........\"\n};\n");
    return out;
}

[[maybe_unused]] Bytes Svg(uint32_t w, uint32_t h) {
    Bytes out;
    PutText(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
                     "\" height=\"" + std::to_string(h) +
                     "\"><rect width=\"9\" height=\"9\"/></svg>\n");
    return out;
}

// An ISO media picture (AVIF, HEIF) from its encoder, its `ispe` boxes rewritten
// (tests/data/make_format_fixtures.py): far beyond the limit, or at it.
[[maybe_unused]] std::function<Bytes(uint32_t, uint32_t)> IsoMedia(const std::string& extension) {
    return [extension](uint32_t w, uint32_t) {
        const std::string name = w == 16384 ? "bomb_at_limit." : "bomb_beyond.";
        return ReadFile(std::string(IMAGELIB_FORMAT_FIXTURES) + "/" + name + extension);
    };
}

enum ClaimKind { kBeyond, kTwentyThousand, kAtLimit, kWideSide };

struct FormatClaims {
    const char* name;
    std::function<Bytes(uint32_t, uint32_t)> make;
    uint32_t hugeSide;  // the largest its header can state, or 30000
    // The texts of the claims: beyond the limit, and at it; a side beyond 2^24
    // (null: the header cannot state one, or the claim is honest).
    const char* beyondText = kTooLarge;
    const char* atLimitText = kTooShort;
    const char* wideSideText = nullptr;
    bool onlyTheFixedSizes = false;  // the file-based rows: beyond and at the limit
};

const FormatClaims kClaimRows[] = {
    {"png", Png, 30000, kTooLarge, kTooShort, "Very large image (corrupt?)"},
    {"dds", Dds, 65535, kTooLarge, "Corrupt DDS", kTooLarge},
    {"bmp", Bmp, 30000, kTooLarge, kTooShort, kTooLarge},
    {"rle8.bmp", BmpRle8, 30000, kTooLarge, kTooShort, kTooLarge},
    {"ico", IcoPng, 30000, kTooLarge, kTooShort, "Very large image (corrupt?)"},
    {"cur", CurDib, 30000, kTooLarge, kTooShort, kTooLarge},
    {"ani", Ani, 30000, kTooLarge, kTooShort, kTooLarge},
    {"tga", Tga, 65535},
    {"gif", Gif, 65535},
    {"psd", Psd, 30000, kTooLarge, kTooShort, kTooLarge},
    {"pic", Pic, 65535},
    {"hdr", Hdr, 30000, kTooLarge, kTooShort, kTooLarge},
    {"ppm", Pnm, 30000, kTooLarge, kTooShort, kTooLarge},
    {"jpg", Jpeg, 65535},
    {"pcx", Pcx, 65534},  // its bytes per line, even, take 16 bits
    {"lbm", Lbm, 65535},
    {"xcf", Xcf, 60000, kTooLarge, kTooShort, kTooLarge},
#if IMAGELIB_WITH_WEBP
    {"webp", Webp, 16384},
#endif
#if IMAGELIB_WITH_AVIF
    // libavif's own limits, set at the picture limits, refuse the container. Not
    // at the limit: AV1 codes a flat picture of 2^27 pixels in about the encoder's
    // file's size, which the byte budget therefore keeps, and it loads.
    {"avif", IsoMedia("avif"), 60000, "Corrupt AVIF", nullptr, nullptr, true},
#endif
#if IMAGELIB_WITH_HEIF
    {"heic", IsoMedia("heic"), 60000, "Corrupt HEIF", "Corrupt HEIF", nullptr, true},
#endif
#if IMAGELIB_WITH_JXL
    {"jxl", Jxl, 60000, kTooLarge, kTooShort, kTooLarge},
#endif
#if IMAGELIB_WITH_TIFF
    {"tif", Tiff, 60000, kTooLarge, kTooShort, kTooLarge},
#endif
#if IMAGELIB_WITH_QOI
    {"qoi", Qoi, 60000, kTooLarge, kTooShort, kTooLarge},
#endif
#if IMAGELIB_WITH_XPM
    // Its reader refuses a header claiming more pixel characters than the text holds.
    {"xpm", Xpm, 60000, "Corrupt XPM", "Corrupt XPM", "Corrupt XPM"},
#endif
#if IMAGELIB_WITH_SVG
    // The renderer's own limits (8192 a side) come before the picture limits.
    {"svg", Svg, 60000, "SVG picture too large", "SVG picture too large", "SVG picture too large"},
#endif
};

struct Claim {
    ClaimKind kind;
    const char* what;
};

const Claim kClaims[] = {
    {kBeyond, "beyond the limit"},
    {kTwentyThousand, "beyond the limit, within every decoder's own"},
    {kAtLimit, "at the limit"},
    {kWideSide, "a side beyond 2^24"},
};

// Runs the load with the heap watched: refused, with the text, within a small heap.
void ExpectRefusedSmall(const std::function<ImageHeader*()>& load, const char* text) {
    heap_watch::Reset();
    const long long before = heap_watch::live.load();
    ImageHeader* image = load();
    const long long peak = heap_watch::peak.load() - before;
    const long long largest = heap_watch::largest.load();
    EXPECT_EQ(image, nullptr);
    DestroyImage(image);
    ASSERT_NE(GetLastImageMessage(), nullptr);
    EXPECT_STREQ(GetLastImageMessage(), text);
    EXPECT_LT(largest, kSmallHeap) << "largest single allocation";
    EXPECT_LT(peak, kSmallHeap) << "peak of the heap during the load";
}

}  // namespace

TEST(DecompressionBombs, HugeClaimsAreRefusedFromTheirHeadersWithinASmallHeap) {
    heap_watch::Install();
    for (const FormatClaims& format : kClaimRows) {
        for (const Claim& claim : kClaims) {
            uint32_t w = format.hugeSide, h = format.hugeSide;
            const char* text = format.beyondText;
            if (claim.kind == kTwentyThousand) w = h = 20000;
            if (claim.kind == kAtLimit) w = 16384, h = 8192, text = format.atLimitText;
            if (claim.kind == kWideSide) w = (1u << 24) + 1, h = 1, text = format.wideSideText;
            if (text == nullptr || (format.onlyTheFixedSizes && claim.kind == kTwentyThousand) ||
                (claim.kind == kTwentyThousand && format.hugeSide < 20000))
                continue;
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(w) + " x " +
                         std::to_string(h) + ", " + claim.what);
            const Bytes bytes = format.make(w, h);
            ASSERT_FALSE(bytes.empty());
            ASSERT_LT(bytes.size(), 4096u) << "a small file";
            ExpectRefusedSmall([&] { return LoadRGBAMemory(bytes.data(), int32_t(bytes.size())); },
                               text);
            // A load into a small box is held to the same limits as the whole picture.
            const ImageLoadOptions box{kLoadApplyOrientation | kLoadConvertToSrgb, 64, 64};
            ExpectRefusedSmall(
                [&] { return LoadRGBAMemoryWith(bytes.data(), int32_t(bytes.size()), &box); },
                text);
            const std::string path = std::string(IMAGELIB_TEST_WORKDIR) + "/bomb." + format.name;
            ASSERT_TRUE(WriteFile(path, bytes));
            ExpectRefusedSmall([&] { return LoadRGBAFile(path.c_str()); }, text);
            std::remove(path.c_str());
        }
    }
}

// Animations and progressive JPEGs need more than their picture: frames, canvases,
// coefficients. The whole is held to the picture limit's bytes and a quarter, so
// these are refused before their working memory is had (each took 1 to 1.6 GB).
Bytes GifOfFrames(uint32_t side, int frames) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(gif, side), PutLe16(gif, side);
    gif.insert(gif.end(), {0, 0, 0});
    const char* loop = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";  // an animation
    gif.insert(gif.end(), loop, loop + 19);
    gif.insert(gif.end(), {0x21, 0xFE});  // a comment, for the byte budget
    for (int block = 0; block < 200; ++block) {
        gif.push_back(255);
        gif.insert(gif.end(), 255, 'x');
    }
    gif.push_back(0);
    for (int frame = 0; frame < frames; ++frame)
        gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0});
    gif.push_back(0x3B);
    return gif;
}

Bytes ApngOfOneFrame(uint32_t side) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header, control, frame;
    PutBe32(header, side), PutBe32(header, side);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutPngChunk(png, "IHDR", header);
    PutBe32(control, 1), PutBe32(control, 0);
    PutPngChunk(png, "acTL", control);
    PutBe32(frame, 0), PutBe32(frame, side), PutBe32(frame, side), PutBe32(frame, 0);
    PutBe32(frame, 0), PutBe16(frame, 1), PutBe16(frame, 10), frame.insert(frame.end(), {0, 0});
    PutPngChunk(png, "fcTL", frame);
    Bytes text = {'C', 0};
    text.insert(text.end(), 16000, 'x');
    PutPngChunk(png, "tEXt", text);  // for the byte budget
    PutPngChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PutPngChunk(png, "IEND", {});
    return png;
}

// A progressive CMYK JPEG: its first scan's header and a few bytes, after
// comments that meet the byte budget.
Bytes ProgressiveCmykJpeg(uint32_t width, uint32_t height) {
    Bytes jpeg = {0xFF, 0xD8};
    for (int comment = 0; comment < 5; ++comment) {
        jpeg.insert(jpeg.end(), {0xFF, 0xFE});
        PutBe16(jpeg, 60002);
        jpeg.insert(jpeg.end(), 60000, 'x');
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xDB, 0x00, 67, 0x00});
    jpeg.insert(jpeg.end(), 64, 1);
    jpeg.insert(jpeg.end(), {0xFF, 0xC2, 0x00, 20, 8});
    PutBe16(jpeg, height), PutBe16(jpeg, width);
    jpeg.push_back(4);
    for (uint8_t id = 1; id <= 4; ++id) jpeg.insert(jpeg.end(), {id, 0x11, 0});
    jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0x00, 20, 0x00, 1});
    jpeg.insert(jpeg.end(), 15, 0);
    jpeg.push_back(0);
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 14, 4, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0});
    jpeg.insert(jpeg.end(), 16, 0);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

TEST(DecompressionBombs, WorkingMemoryIsHeldToThePictureLimitAndAQuarter) {
    heap_watch::Install();
    constexpr long long kWorkingHeap = 16 << 20;  // the decoders' own small tables
    const struct {
        const char* what;
        Bytes bytes;
        bool animation;
    } kCases[] = {
        {"GIF of two 8192 x 8192 frames", GifOfFrames(8192, 2), true},
        {"APNG of one 8192 x 8192 frame", ApngOfOneFrame(8192), true},
        // 512 MiB of picture, 1 GiB of coefficients.
        {"progressive CMYK JPEG of 16384 x 8192", ProgressiveCmykJpeg(16384, 8192), false},
    };
    for (const auto& c : kCases) {
        heap_watch::Reset();
        const long long before = heap_watch::live.load();
        const int32_t size = int32_t(c.bytes.size());
        if (c.animation) {
            ImageAnimation* animation = LoadRGBAAnimationMemory(c.bytes.data(), size);
            EXPECT_EQ(animation, nullptr) << c.what;
            DestroyAnimation(animation);
        } else {
            ImageHeader* image = LoadRGBAMemory(c.bytes.data(), size);
            EXPECT_EQ(image, nullptr) << c.what;
            DestroyImage(image);
        }
        EXPECT_STREQ(GetLastImageMessage(), kTooLarge) << c.what;
        EXPECT_LT(heap_watch::peak.load() - before, kWorkingHeap) << c.what;
    }
}

// A new format comes with its claims: every format this build reads has a row
// above (by an extension of its row in cmake/formats.cmake).
TEST(DecompressionBombs, EveryFormatReadHasItsClaims) {
    for (const test_support::Format& format : test_support::kFormats) {
        if (!format.reads) continue;
        bool found = false;
        for (const FormatClaims& row : kClaimRows) {
            std::string extension = row.name;
            extension = extension.substr(extension.rfind('.') + 1);
            const std::string extensions = " " + std::string(format.extensions) + " ";
            found = found || extensions.find(" " + extension + " ") != std::string::npos;
        }
        EXPECT_TRUE(found) << format.name << " has no row of claims";
    }
}

// The watch itself sees a large block: the limits above are not met by accident.
TEST(DecompressionBombs, TheHeapWatchSeesLargeBlocks) {
    heap_watch::Install();
    heap_watch::Reset();
    const long long before = heap_watch::live.load();
    const std::vector<uint8_t> block(4 << 20, 1);
    EXPECT_GE(heap_watch::largest.load(), 4 << 20);
    EXPECT_GE(heap_watch::peak.load() - before, 4 << 20);
    EXPECT_EQ(block[12345], 1);
}
