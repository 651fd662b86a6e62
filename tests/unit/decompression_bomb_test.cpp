// Small files that claim huge pictures, in every format the decoder reads: each is
// refused from its header, from memory and from a file, with a text, and the heap
// never holds more than a little while it is looked at. Two sizes each: far beyond
// the picture limit (2^27 pixels), and exactly at it (16384 × 8192), which only a
// file of some size can honestly hold.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/crc32.h"
#include "support/heap_watch.h"
#include "imagelib/imagelib.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr long long kSmallHeap = 1 << 20;  // what looking at a header may take

void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void Le16(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Le32(Bytes& out, uint32_t v) { Le16(out, v & 0xFFFF), Le16(out, v >> 16); }
void Be16(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Be32(Bytes& out, uint32_t v) { Be16(out, v >> 16), Be16(out, v & 0xFFFF); }
void Pad(Bytes& out, std::size_t count) { out.insert(out.end(), count, 0); }

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    Be32(out, uint32_t(data.size()));
    const std::size_t start = out.size();
    Append(out, type);
    out.insert(out.end(), data.begin(), data.end());
    Be32(out, Crc32(out.data() + start, out.size() - start));
}

Bytes Png(uint32_t w, uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Be32(header, w), Be32(header, h);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(out, "IEND", {});
    return out;
}

Bytes Dds(uint32_t w, uint32_t h) {
    Bytes out;
    Append(out, "DDS ");
    Le32(out, 124), Le32(out, 0x1007), Le32(out, h), Le32(out, w);
    Pad(out, 76 - out.size());
    Le32(out, 32), Le32(out, 0x4);
    Append(out, "DXT1");
    Pad(out, 108 - out.size());
    Le32(out, 0x1000);
    Pad(out, 128 + 64 - out.size());
    return out;
}

Bytes Bmp(uint32_t w, uint32_t h) {
    Bytes out;
    Append(out, "BM");
    Le32(out, 54 + 64), Le32(out, 0), Le32(out, 54);
    Le32(out, 40), Le32(out, w), Le32(out, h), Le16(out, 1), Le16(out, 24);
    Pad(out, 54 + 64 - out.size());
    return out;
}

Bytes Tga(uint32_t w, uint32_t h) {
    Bytes out = {0, 0, 2};
    Pad(out, 9);
    Le16(out, w), Le16(out, h);
    out.insert(out.end(), {24, 0x20});
    Pad(out, 64);
    return out;
}

Bytes Gif(uint32_t w, uint32_t h) {
    Bytes out;
    Append(out, "GIF89a");
    Le16(out, w), Le16(out, h);
    out.insert(out.end(), {0, 0, 0, ','});
    Le16(out, 0), Le16(out, 0), Le16(out, w), Le16(out, h);
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return out;
}

Bytes Psd(uint32_t w, uint32_t h) {
    Bytes out;
    Append(out, "8BPS");
    Be16(out, 1), Pad(out, 6), Be16(out, 3), Be32(out, h), Be32(out, w), Be16(out, 8), Be16(out, 3);
    Be32(out, 0), Be32(out, 0), Be32(out, 0), Be16(out, 0);
    Pad(out, 64);
    return out;
}

Bytes Text(const std::string& header) {
    Bytes out;
    Append(out, header);
    Pad(out, 64);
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
    Be16(out, h), Be16(out, w);
    out.insert(out.end(), {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
    Pad(out, 64);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

struct Format {
    const char* name;
    std::function<Bytes(uint32_t, uint32_t)> make;
    uint32_t hugeSide;  // the largest its header can state, or 30000
    const char* shortText = "Corrupt image: file too short for its size";
};

const Format kFormats[] = {
    {"png", Png, 30000},  {"dds", Dds, 65535, "Corrupt DDS"}, {"bmp", Bmp, 30000},
    {"tga", Tga, 65535},  {"gif", Gif, 65535}, {"psd", Psd, 30000},
    {"hdr", Hdr, 30000},  {"ppm", Pnm, 30000}, {"jpg", Jpeg, 30000},
};

struct Claim {
    const char* what;
    uint32_t width, height;  // 0: the format's huge side
    bool tooShort;           // refused as too short for its size, else as too large
};

const Claim kClaims[] = {
    {"beyond the limit", 0, 0, false},
    {"at the limit", 16384, 8192, true},
};

std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = std::string(IMAGELIB_TEST_WORKDIR) + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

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
    for (const Format& format : kFormats) {
        for (const Claim& claim : kClaims) {
            const uint32_t w = claim.width ? claim.width : format.hugeSide;
            const uint32_t h = claim.height ? claim.height : format.hugeSide;
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(w) + " x " +
                         std::to_string(h) + ", " + claim.what);
            const char* text = claim.tooShort ? format.shortText : "Image too large to decode";
            const Bytes bytes = format.make(w, h);
            ASSERT_LT(bytes.size(), 512u);
            ExpectRefusedSmall([&] { return LoadRGBAMemory(bytes.data(), int32_t(bytes.size())); },
                               text);
            const std::string path = WriteFile(std::string("bomb.") + format.name, bytes);
            ExpectRefusedSmall([&] { return LoadRGBAFile(path.c_str()); }, text);
        }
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
