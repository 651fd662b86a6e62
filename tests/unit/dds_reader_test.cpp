// The DDS reader on hand-built files: block decoding worked out by hand, the cube
// and mip-map layout, and every refusal with its text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/decode/reader.h"
#include "support/decoded_picture.h"

namespace imagelib::decode {
// A const object at namespace scope has internal linkage unless declared extern; this declaration
// refers to the definition linked in from elsewhere.
extern const Reader kDdsReader;
}

namespace {

using imagelib::decode::kDdsReader;
using test_support::DecodedPicture;
// Four bytes of magic plus the 124-byte header structure; pixel data starts right after.
constexpr std::size_t kDdsHeaderSize = 128;

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order. The four bytes must already exist,
// since the vector is not grown.
void Put32(Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// The defaults describe a 4 × 4 DXT1 picture with one level, so MakeHeader({}) followed by a
// single 8-byte block is a complete file. Tests change just the fields they are about.
struct Header {
    uint32_t width = 4, height = 4;
    const char* fourCC = "DXT1";  // null: uncompressed
    uint32_t bitCount = 0;
    uint32_t masks[4] = {};
    uint32_t mipCount = 1;
    uint32_t caps2 = 0;
    bool alphaPixels = false;
};

Bytes MakeHeader(const Header& h) {
    Bytes b(kDdsHeaderSize, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    // The mip-map flag 0x20000 is set for more than one level, while the count itself is written
    // in either case.
    Put32(b, 8, 0x1007 | (h.mipCount > 1 ? 0x20000 : 0));
    Put32(b, 12, h.height);
    Put32(b, 16, h.width);
    Put32(b, 28, h.mipCount);
    Put32(b, 76, 32);
    if (h.fourCC != nullptr) {
        Put32(b, 80, 0x4);
        std::memcpy(b.data() + 84, h.fourCC, 4);
    } else {
        // All four masks are stored even when the alpha flag is off. ChannelMasksOfAnyWidth
        // depends on this to show that the flag, not the mask, decides whether alpha is read.
        Put32(b, 80, 0x40 | (h.alphaPixels ? 0x1 : 0));
        Put32(b, 88, h.bitCount);
        for (int i = 0; i < 4; ++i) Put32(b, 92 + 4 * i, h.masks[i]);
    }
    Put32(b, 108, 0x1000);
    Put32(b, 112, h.caps2);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Result {
    DecodedPicture picture;
    const char* failure;
};

Result Decode(const Bytes& bytes) {
    DecodedPicture picture = test_support::DecodeWith(kDdsReader, bytes);
    // The text is fetched before the picture is moved into the result. Tests print it when a
    // decode fails unexpectedly and compare it when a refusal is wanted.
    const char* failure = picture.Text();
    return {std::move(picture), failure};
}

std::vector<uint8_t> Pixel(const DecodedPicture& picture, int x, int y) {
    // Rows are taken as tightly packed, four bytes per pixel in R, G, B, A order. Coordinates are
    // not checked, so callers must stay inside the picture.
    const uint8_t* p = picture.Pixels() + (std::size_t(y) * picture.Width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

using RGBA = std::vector<uint8_t>;

// Colour endpoints: 5-6-5 words expanded by repeating their top bits.
constexpr uint16_t kRed = 0xF800, kBlue = 0x001F, kGreyish = 0x8410;  // 132, 130, 132

// A DXT1 block whose pixels take palette entries 0, 1, 2, 3 along each row.
Bytes Dxt1Block(uint16_t c0, uint16_t c1) {
    // Both colours are stored low byte first. Each index byte covers one row, two bits per pixel
    // from the low end: 0xE4 is 11 10 01 00, so the columns take entries 0, 1, 2 and 3.
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
}

TEST(DdsBlocks, Dxt1FourColourAndThreeColourModes) {
    // Colour 0 above colour 1: entries 2 and 3 at a third and two thirds. Not above
    // (equal endpoints too): entry 2 is the midpoint, entry 3 transparent black.
    struct Case {
        uint16_t c0, c1;
        RGBA entries[4];
    };
    // The order of the two words selects the mode. Red above blue gives (2 * 255 + 0) / 3 = 170
    // and 85. Blue below the grey gives midpoints 132 / 2 = 66, 130 / 2 = 65 and (255 + 132) / 2 =
    // 193, rounded down.
    const Case cases[] = {
        {kRed, kBlue, {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
        {kBlue,
         kGreyish,
         {{0, 0, 255, 255}, {132, 130, 132, 255}, {66, 65, 193, 255}, {0, 0, 0, 0}}},
        {kGreyish,
         kGreyish,
         {{132, 130, 132, 255}, {132, 130, 132, 255}, {132, 130, 132, 255}, {0, 0, 0, 0}}},
        {0, 0, {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        Result decoded = Decode(Concat(MakeHeader({}), Dxt1Block(c.c0, c.c1)));
        ASSERT_TRUE(decoded.picture) << decoded.failure;
        // The entry number doubles as the x coordinate, because each row of the block repeats the
        // same four indices.
        for (int entry = 0; entry < 4; ++entry) {
            for (int y = 0; y < 4; ++y)
                EXPECT_EQ(Pixel(decoded.picture, entry, y), c.entries[entry])
                    << std::hex << "colours 0x" << c.c0 << ", 0x" << c.c1 << ": entry " << entry;
        }
    }
}

TEST(DdsBlocks, ExplicitAndInterpolatedAlpha) {
    // DXT3: nibbles 0..15 along the block, low nibble first; the colour half always
    // has four colours, even with colour 0 below colour 1.
    Bytes dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    dxt3 = Concat(dxt3, Dxt1Block(kBlue, kGreyish));
    Header h;
    h.fourCC = "DXT3";
    Result explicitAlpha = Decode(Concat(MakeHeader(h), dxt3));
    ASSERT_TRUE(explicitAlpha.picture) << explicitAlpha.failure;
    // A 4-bit alpha widens by repeating its nibble, which equals multiplying by 17: 0 stays 0 and
    // 15 becomes 255.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(Pixel(explicitAlpha.picture, p % 4, p / 4)[3], p * 17);
    // Entry 3 lies two thirds of the way from blue to the grey: 2 * 132 / 3 = 88, 2 * 130 / 3 =
    // 86, (255 + 264) / 3 = 173. In three-colour mode it would be black. The alpha is 3 * 17 = 51.
    EXPECT_EQ(Pixel(explicitAlpha.picture, 3, 0), (RGBA{88, 86, 173, 51}));

    // DXT5, a0 > a1: eight steps. Indices 0..7 in the first row and a half.
    auto alphaBlock = [](uint8_t a0, uint8_t a1) {
        // 3-bit indices 0,1,2,...,7 then 0s: bits 000 001 010 011 100 101 110 111.
        Bytes b = {a0, a1, 0x88, 0xC6, 0xFA, 0, 0, 0};
        // The three index bytes, low byte first, form 0xFAC688, which is 76543210 in octal: one
        // digit per pixel, the first pixel lowest.
        return Concat(b, Dxt1Block(kRed, kBlue));
    };
    h.fourCC = "DXT5";
    Result eight = Decode(Concat(MakeHeader(h), alphaBlock(200, 60)));
    ASSERT_TRUE(eight.picture) << eight.failure;
    // Indices 0 and 1 are the endpoints themselves; the rest move from a0 towards a1 in sevenths.
    // Index 2 is (6 * 200 + 60) / 7 = 180, and each further step takes off 20.
    const int eightSteps[8] = {200, 60, 180, 160, 140, 120, 100, 80};
    for (int p = 0; p < 8; ++p) EXPECT_EQ(Pixel(eight.picture, p % 4, p / 4)[3], eightSteps[p]);
    // a0 <= a1: six steps, then 0 and 255.
    Result six = Decode(Concat(MakeHeader(h), alphaBlock(50, 150)));
    ASSERT_TRUE(six.picture) << six.failure;
    // Here the steps are fifths: index 2 is (4 * 50 + 150) / 5 = 70. Indices 6 and 7 are the fixed
    // values 0 and 255, whatever the endpoints.
    const int sixSteps[8] = {50, 150, 70, 90, 110, 130, 0, 255};
    for (int p = 0; p < 8; ++p) EXPECT_EQ(Pixel(six.picture, p % 4, p / 4)[3], sixSteps[p]);
}

TEST(DdsBlocks, PremultipliedFormsAreReturnedAsStored) {
    // The same bytes serve both pairs: DXT2 and DXT3 read the first eight as nibbles, DXT4 and
    // DXT5 as two endpoints and indices. Equal output means that colours are not divided by alpha.
    Bytes blocks = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    blocks = Concat(blocks, Dxt1Block(kRed, kBlue));
    const std::pair<const char*, const char*> pairs[] = {{"DXT2", "DXT3"}, {"DXT4", "DXT5"}};
    for (const auto& [premultiplied, straight] : pairs) {
        Header h;
        h.fourCC = premultiplied;
        Result a = Decode(Concat(MakeHeader(h), blocks));
        h.fourCC = straight;
        Result b = Decode(Concat(MakeHeader(h), blocks));
        ASSERT_TRUE(a.picture && b.picture) << premultiplied;
        // 64 bytes are the whole 4 × 4 picture at four bytes per pixel.
        EXPECT_EQ(std::memcmp(a.picture.Pixels(), b.picture.Pixels(), 64), 0) << premultiplied;
    }
}

TEST(DdsLayout, OddSizesCropTheirBlocks) {
    for (uint32_t width : {1u, 5u}) {
        Header h;
        // Width 1 uses one column of one block. Width 5 needs (5 + 3) / 4 = 2 blocks and takes a
        // single column from the second; height 1 uses just the top row of each.
        h.width = width, h.height = 1;
        Bytes blocks;
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx)
            blocks = Concat(blocks, Dxt1Block(bx == 0 ? kRed : kBlue, 0));
        Result r = Decode(Concat(MakeHeader(h), blocks));
        ASSERT_TRUE(r.picture) << r.failure;
        EXPECT_EQ(r.picture.Width(), int32_t(width));
        EXPECT_EQ(r.picture.Height(), 1);
        EXPECT_EQ(Pixel(r.picture, 0, 0), (RGBA{255, 0, 0, 255}));
        if (width == 5) {
            // Column 4 is the first column of the second block, so it shows that block's entry 0,
            // blue. Reading on within the first block would give red or one of its other entries.
            EXPECT_EQ(Pixel(r.picture, 4, 0), (RGBA{0, 0, 255, 255}));
        }
    }
}

// Six faces of 2 × 2, each followed by its 1 × 1 mip level; the faces come back
// stacked in file order, the mip levels skipped.
TEST(DdsLayout, CubeFacesStackInFileOrderAndMipLevelsAreSkipped) {
    Header h;
    h.fourCC = nullptr, h.width = 2, h.height = 2, h.bitCount = 32, h.mipCount = 2;
    h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
    // 0x200 marks a cube map and 0xFC00 sets the bits of all six faces; a smaller set is refused
    // as partial.
    h.caps2 = 0x200 | 0xFC00;
    Bytes file = MakeHeader(h);
    for (uint8_t face = 0; face < 6; ++face) {
        // The first byte of each pixel is the lowest of its word, which the masks assign to blue.
        // Faces therefore differ in blue: 0, 40, 80 and so on up to 200.
        for (int p = 0; p < 4; ++p) file.insert(file.end(), {uint8_t(face * 40), 0, 0, 0});
        // No face contains the value 7, so a mip level taken for picture data would show at once
        // and shift the faces after it.
        file.insert(file.end(), {7, 7, 7, 0});  // the mip level
    }
    Result r = Decode(file);
    ASSERT_TRUE(r.picture) << r.failure;
    EXPECT_EQ(r.picture.Width(), 2);
    EXPECT_EQ(r.picture.Height(), 12);
    // Each face fills two rows, so y / 2 is its number. Alpha is 255 although the stored fourth
    // byte is 0, because the header has no alpha flag.
    for (int y = 0; y < 12; ++y)
        EXPECT_EQ(Pixel(r.picture, 1, y), (RGBA{0, 0, uint8_t(y / 2 * 40), 255})) << y;
}

TEST(DdsLayout, ChannelMasksOfAnyWidth) {
    Header h;
    h.fourCC = nullptr, h.width = 2, h.height = 1, h.bitCount = 24, h.alphaPixels = true;
    // 1-bit red on top, 15-bit green, no blue, 8-bit alpha at the bottom.
    h.masks[0] = 0x800000, h.masks[1] = 0x7FFF00, h.masks[2] = 0, h.masks[3] = 0xFF;
    Bytes file = MakeHeader(h);
    // In 0xFFFF40 the top bit gives red 1 of 1, the next 15 bits green 32767 of 32767, and the low
    // byte alpha 0x40. Both colours scale to 255 despite their different widths; blue has an empty
    // mask and stays 0.
    file.insert(file.end(), {0x40, 0xFF, 0xFF, 0x00, 0x00, 0x00});  // LE: 0xFFFF40, 0
    Result r = Decode(file);
    ASSERT_TRUE(r.picture) << r.failure;
    EXPECT_EQ(Pixel(r.picture, 0, 0), (RGBA{255, 255, 0, 0x40}));
    EXPECT_EQ(Pixel(r.picture, 1, 0), (RGBA{0, 0, 0, 0}));
    // Without the alpha flag the alpha mask is not read: opaque.
    h.alphaPixels = false;
    Bytes opaque = MakeHeader(h);
    // The pixel bytes are reused unchanged after the new header, so the alpha flag is the one
    // difference between the two files.
    opaque.insert(opaque.end(), file.begin() + kDdsHeaderSize, file.end());
    EXPECT_EQ(Pixel(Decode(opaque).picture, 1, 0)[3], 255);
}

TEST(DdsRefusals, EachWithItsText) {
    // The 4096 zero bytes are ample for the small pictures, so those cases fail for the header
    // field under test and not for missing data.
    auto with = [](auto change) {
        Header h;
        change(h);
        return Concat(MakeHeader(h), Bytes(4096, 0));
    };
    // Overwrites one header word directly, for fields that Header has no member for.
    auto patched = [](std::size_t at, uint32_t value) {
        Bytes b = Concat(MakeHeader({}), Bytes(64, 0));
        Put32(b, at, value);
        return b;
    };
    // These pictures also lack their data, yet must report this text, so the limits have to be
    // tested before the data is counted. 16385 × 8192 is one column over 2^27 pixels; the cube has
    // six faces of 2^26 each; the very wide picture has few pixels but too long a side. Sides of
    // 0xFFFFFFFF would be -1 as signed 32-bit numbers, with the harmless product 1.
    const std::string huge = "Image too large to decode";
    const struct {
        const char* what;
        Bytes bytes;
        std::string text;
    } cases[] = {
        {"surface size", patched(4, 100), "Corrupt DDS"},
        {"pixel format size", patched(76, 24), "Corrupt DDS"},
        {"zero width", with([](Header& h) { h.width = 0; }), "Corrupt DDS"},
        {"mip count", with([](Header& h) { h.mipCount = 1000; }), "Corrupt DDS"},
        {"FourCC", with([](Header& h) { h.fourCC = "DX10"; }), "DDS type not supported: FourCC"},
        {"luminance", patched(80, 0x20000), "DDS type not supported: pixel format"},
        {"16-bit", with([](Header& h) { h.fourCC = nullptr, h.bitCount = 16; }),
         "DDS type not supported: bit count"},
        {"split mask",
         with([](Header& h) { h.fourCC = nullptr, h.bitCount = 32, h.masks[0] = 0x0F0F; }),
         "DDS type not supported: channel mask"},
        {"mask beyond 24 bits",
         with([](Header& h) { h.fourCC = nullptr, h.bitCount = 24, h.masks[0] = 0xFF000000; }),
         "DDS type not supported: channel mask"},
        {"partial cube", with([](Header& h) { h.caps2 = 0x200 | 0x400; }),
         "DDS type not supported: partial cube map"},
        {"volume", with([](Header& h) { h.caps2 = 0x200000; }),
         "DDS type not supported: volume texture"},
        {"2^27 + 1 pixels", with([](Header& h) { h.width = 16385, h.height = 8192; }), huge},
        {"cube of 2^27 pixels",
         with([](Header& h) { h.width = h.height = 8192, h.caps2 = 0xFE00; }), huge},
        {"side beyond 2^24", with([](Header& h) { h.width = (1u << 24) + 4, h.height = 1; }), huge},
        {"sides that overflow", with([](Header& h) { h.width = h.height = 0xFFFFFFFF; }), huge},
    };
    for (const auto& c : cases) {
        Result r = Decode(c.bytes);
        EXPECT_FALSE(r.picture) << c.what;
        // A null text becomes the empty string, so a missing message is reported as a mismatch;
        // building a std::string from null is undefined.
        EXPECT_EQ(std::string(r.failure ? r.failure : ""), c.text) << c.what;
    }
}

// 16384 × 8192 is the largest picture: its header passes, and the data it needs
// (one 64 MiB level of DXT1) is counted before anything is read.
TEST(DdsRefusals, TheLargestPictureNeedsItsWholeFirstLevel) {
    Header h;
    h.width = 16384, h.height = 8192;
    const Bytes header = MakeHeader(h);
    imagelib::decode::PictureInfo info;
    // DXT1 takes 8 bytes for 16 pixels, half a byte each: 16384 * 8192 / 2 = 67108864 bytes.
    const Bytes whole = Concat(header, Bytes(16384u * 8192 / 2, 0));
    ASSERT_EQ(kDdsReader.info(whole, info).status, imagelib::decode::ReadStatus::Decoded);
    EXPECT_EQ(info.width, 16384);
    EXPECT_EQ(info.height, 8192);
    // One byte less is refused by the size query itself, before any decoding. Comparing with a
    // std::string compares the characters, not the pointers.
    EXPECT_EQ(kDdsReader.info(Bytes(whole.begin(), whole.end() - 1), info).text,
              std::string("Corrupt DDS"));
    Result r = Decode(Concat(header, Bytes(1024, 0)));
    EXPECT_FALSE(r.picture);
    EXPECT_STREQ(r.failure, "Corrupt DDS");
}

// Every cut short of the data the picture needs is refused, in memory and on disk;
// the mip levels after it may be missing.
TEST(DdsRefusals, EveryCutShortOfTheFirstLevels) {
    Header h;
    h.width = 8, h.height = 4, h.mipCount = 3, h.caps2 = 0xFE00;
    Bytes file = MakeHeader(h);
    // A face has levels of 8 × 4, 4 × 2 and 2 × 1, which take 2, 1 and 1 blocks of 8 bytes: 32
    // bytes per face and 192 for the cube.
    for (int i = 0; i < 6 * (2 + 1 + 1) * 8; ++i) file.push_back(uint8_t(i * 7));
    // Five whole faces, then the 16 bytes of the sixth face's first level: 128 + 160 + 16 = 304 of
    // the file's 320 bytes. The earlier faces need their mip levels present because the next face
    // starts after them.
    const std::size_t needed = 128 + 5 * 32 + 16;
    const std::string path = std::string(IMAGELIB_TEST_WORKDIR) + "/cut.dds";
    for (std::size_t length = 0; length <= file.size(); ++length) {
        const Bytes cut(file.begin(), file.begin() + length);
        Result r = Decode(cut);
        EXPECT_EQ(bool(r.picture), length >= needed) << length;
        if (!r.picture) {
            EXPECT_STREQ(r.failure, "Corrupt DDS") << length;
        }
        // Writing a file for each length would be slow, so the disk check takes every eighth one.
        // That includes 304, the shortest that succeeds; the second condition adds 303, the
        // longest that fails.
        if (length % 8 != 0 && length + 1 != needed) continue;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
        DecodedPicture fromFile = test_support::DecodeFile(path.c_str());
        // DecodeFile is not told which reader to use, so the start of the file has to identify the
        // format. The empty file is still passed to it, but no particular text is expected.
        if (length < 4) continue;  // too short to be known as DDS
        EXPECT_EQ(bool(fromFile), length >= needed) << length;
        if (!fromFile) {
            EXPECT_STREQ(fromFile.Text(), "Corrupt DDS") << length;
        }
    }
    std::remove(path.c_str());
}

}  // namespace
