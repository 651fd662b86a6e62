/*
 * Runs the image loaders on small PNG pictures held as bytes and on TGA pictures built on the
 * spot, and checks the returned header, pixels and status text against known values. Memory loads
 * pass the bytes directly; file loads first write them to the test work directory. The status
 * message is shared by the calls and replaced as they run, so a test reads it straight after the
 * load it checks. A load that succeeds hands its image to the test, which gives it back through
 * DestroyImage. The out-of-memory checks also set a shared allocation limit, which has to be
 * lifted again before other code runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/imagelib.h"

namespace {

// 5 × 3 RGBA picture; pixel (x, y) = (10 + x, 20 + y, 30 + x + y, 40 + x).
const std::vector<uint8_t> kRgba5x3 = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x08, 0x06, 0x00, 0x00, 0x00, 0x5b,
    0x36, 0xc5, 0xf8, 0x00, 0x00, 0x00, 0x1d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe4,
    0x12, 0x91, 0xd3, 0x60, 0x64, 0x60, 0x64, 0x44, 0xc6, 0x2c, 0x0c, 0x8c, 0x8c, 0x0c, 0x0c,
    0x0c, 0xa8, 0x18, 0xab, 0x20, 0x00, 0x1c, 0x4e, 0x00, 0x86, 0x79, 0xd2, 0x2a, 0x14, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// 2 × 2 greyscale picture: 0, 50, 100, 255.
const std::vector<uint8_t> kGrey2x2 = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57,
    0xdd, 0x52, 0xf8, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60,
    0x30, 0x62, 0x48, 0xf9, 0x0f, 0x00, 0x02, 0x95, 0x01, 0x96, 0x66, 0xd9, 0x36, 0x79, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// 1 × 1 RGB picture: (1, 2, 3).
const std::vector<uint8_t> kRgb1x1 = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x60, 0x64, 0x62, 0x06, 0x00, 0x00, 0x0e, 0x00, 0x07, 0xd7, 0x6f, 0xe4,
    0x78, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Building a std::string from a null pointer is undefined, so a null message becomes readable text
// that fails the comparison instead.
std::string Message() {
    const char* text = GetLastImageMessage();
    return text ? text : "(null)";
}

// Computes the address by hand: 32 header bytes, then rows of pitch bytes, then 4 bytes per pixel.
// With a pitch of 32, pixel (4, 2) lies at 32 + 64 + 16 = 112. A change to the header size or
// pixel format must be made here too.
const uint8_t* Pixel(const ImageHeader* image, int x, int y) {
    return reinterpret_cast<const uint8_t*>(image) + 32 + y * image->pitch + x * 4;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(IMAGELIB_TEST_WORKDIR) + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the path is returned and a loader opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// An uncompressed 32-bit TGA, top row first; pixel (x, y) = red 3x + y, green 100 + y,
// blue 200 - x, alpha x ^ y (stored B, G, R, A).
std::vector<uint8_t> Tga32(int width, int height) {
    // The 18-byte TGA header: type 2 is uncompressed true colour, and width and height are stored
    // low byte first, so 256 becomes 0, 1. In 0x28, the bit 0x20 puts the top row first and the
    // low four bits announce 8 alpha bits.
    std::vector<uint8_t> bytes = {0,
                                  0,
                                  2,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  uint8_t(width),
                                  uint8_t(width >> 8),
                                  uint8_t(height),
                                  uint8_t(height >> 8),
                                  32,
                                  0x28};
    // The casts wrap on wide pictures: at x = 255 blue is 200 - 255 = -55, stored as 201. That
    // does no harm, since the tests compare against these stored bytes and not against the
    // formula.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes.insert(bytes.end(),
                         {uint8_t(200 - x), uint8_t(100 + y), uint8_t(3 * x + y), uint8_t(x ^ y)});
    return bytes;
}

}  // namespace

// Must run first in this program: nothing has touched the message yet.
TEST(StatusMessage, StartsAsLoadImageInitialized) {
    EXPECT_EQ(Message(), "LoadImage initialized");
}

TEST(LoadRGBAMemory, RefusalsInProtocolOrder) {
    const uint8_t zeros[16] = {};
    struct Case {
        const void* buffer;
        int32_t size;
        const char* text;
    };
    // The null check comes before the size check, so a null buffer of size 0 gets the buffer text.
    // Sizes are compared as signed numbers with 10 as the smallest accepted: 9 and the negative
    // ones are refused, while ten zero bytes get as far as the decoders, which recognise nothing
    // in them.
    const Case cases[] = {
        {nullptr, 0, "LoadRGBAMemory() failed no buffer=NULL !"},
        {nullptr, 1000, "LoadRGBAMemory() failed no buffer=NULL !"},
        {zeros, 9, "LoadRGBAMemory() failed wrong buffersize !"},
        {zeros, 0, "LoadRGBAMemory() failed wrong buffersize !"},
        {zeros, -1, "LoadRGBAMemory() failed wrong buffersize !"},
        {zeros, INT32_MIN, "LoadRGBAMemory() failed wrong buffersize !"},
        {zeros, 10, "Image not of any known type, or corrupt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadRGBAMemory(c.buffer, c.size), nullptr) << c.size;
        EXPECT_EQ(Message(), c.text) << c.size;
    }
}

TEST(LoadRGBAMemory, SwapsRedAndBlueAtTheBufferPitch) {
    ImageHeader* image = LoadRGBAMemory(kRgba5x3.data(), int32_t(kRgba5x3.size()));
    ASSERT_NE(image, nullptr) << Message();
    EXPECT_EQ(Message(), "LoadRGBAMemory() initialized");
    EXPECT_EQ(image->hdr, 7);
    EXPECT_EQ(image->bpp, 4);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    // Five pixels take 20 bytes, and rows are padded to a multiple of 16, hence 32.
    EXPECT_EQ(image->pitch, 32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = Pixel(image, x, y);
            EXPECT_EQ(p[0], 30 + x + y);  // blue
            EXPECT_EQ(p[1], 20 + y);      // green
            EXPECT_EQ(p[2], 10 + x);      // red
            EXPECT_EQ(p[3], 40 + x);      // alpha
        }
    DestroyImage(image);
}

TEST(LoadRGBAMemory, PicturesWithoutAlphaGetOpaquePixels) {
    ImageHeader* grey = LoadRGBAMemory(kGrey2x2.data(), int32_t(kGrey2x2.size()));
    ASSERT_NE(grey, nullptr);
    const uint8_t levels[] = {0, 50, 100, 255};
    // The index walks the picture row by row: i = 2 is x = 0, y = 1, with level 100. Grey is
    // repeated in the three colour bytes.
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = Pixel(grey, i % 2, i / 2);
        EXPECT_EQ(p[0], levels[i]);
        EXPECT_EQ(p[1], levels[i]);
        EXPECT_EQ(p[2], levels[i]);
        EXPECT_EQ(p[3], 255);
    }
    DestroyImage(grey);

    ImageHeader* rgb = LoadRGBAMemory(kRgb1x1.data(), int32_t(kRgb1x1.size()));
    ASSERT_NE(rgb, nullptr);
    // Even a single pixel of 4 bytes gets a full 16-byte row.
    EXPECT_EQ(rgb->pitch, 16);
    const uint8_t* p = Pixel(rgb, 0, 0);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{3, 2, 1, 255}));
    DestroyImage(rgb);
}

TEST(LoadRGBAMemory, LeavesTheCallersBytesAlone) {
    // The load works on a copy, so that the constant stays an untouched reference to compare with
    // afterwards.
    std::vector<uint8_t> copy = kRgba5x3;
    DestroyImage(LoadRGBAMemory(copy.data(), int32_t(copy.size())));
    EXPECT_EQ(copy, kRgba5x3);
}

TEST(LoadRGBAFile, RefusalsAndDecoderTexts) {
    struct Case {
        const char* name;
        const char* text;
    };
    // The cases keep only a pointer into this string, so it has to outlive the table.
    const std::string directory = IMAGELIB_TEST_WORKDIR;
    const Case cases[] = {
        {nullptr, "LoadRGBAFile() failed no filename !"},
        {"", "Unable to open file"},
        {"/nonexistent/folder/picture.png", "Unable to open file"},
#if defined(_WIN32)
        {directory.c_str(), "Unable to open file"},  // Windows opens no folder as a file
#else
        {directory.c_str(), "Image not of any known type, or corrupt"},
#endif
    };
    for (const Case& c : cases) {
        // A null name must not be streamed as a C string, so the trace prints a word in its place.
        EXPECT_EQ(LoadRGBAFile(c.name), nullptr) << (c.name ? c.name : "null");
        EXPECT_EQ(Message(), c.text) << (c.name ? c.name : "null");
    }
}

TEST(LoadRGBAFile, LoadsAFileAndNamesItselfInTheMessage) {
    const std::string path = WriteFile("loaders_rgba5x3.png", kRgba5x3);
    ImageHeader* image = LoadRGBAFile(path.c_str());
    ASSERT_NE(image, nullptr) << Message();
    EXPECT_EQ(Message(), "LoadRGBAFile() initialized");
    EXPECT_EQ(image->width, 5);
    // Blue of the last pixel, 36, shows that the last row and column were reached.
    EXPECT_EQ(Pixel(image, 4, 2)[0], 30 + 4 + 2);
    DestroyImage(image);
}

// Widths of a multiple of 4 take over the decoder's block as the buffer, moving the
// rows up behind the header; others are copied into a new block. Both give the
// same pixels, from memory and from a file.
TEST(Loaders, PixelsAreTheSameWhetherTheDecodersBlockIsTakenOverOrCopied) {
    for (int width : {4, 20, 21, 67, 256}) {
        const std::vector<uint8_t> tga = Tga32(width, 5);
        const std::string path = WriteFile("loaders_tga32.tga", tga);
        // Both loads run before the loop body starts, so the two images exist side by side and the
        // message printed on a failure is the one left by the file load.
        for (ImageHeader* image :
             {LoadRGBAMemory(tga.data(), int32_t(tga.size())), LoadRGBAFile(path.c_str())}) {
            ASSERT_NE(image, nullptr) << Message();
            EXPECT_EQ(image->width, width);
            EXPECT_EQ(image->height, 5);
            // Rounds the row up to 16 bytes: width 20 stays at 80, while 21 goes from 84 to 96 and
            // 67 from 268 to 272.
            EXPECT_EQ(image->pitch, (width * 4 + 15) / 16 * 16);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 16, 0u);
            // The TGA already stores B, G, R, A, so pixels compare byte for byte. The source rows
            // are packed behind 18 header bytes while the image rows are padded: at width 21,
            // pixel (3, 2) is at 18 + 45 * 4 = 198 in the file but at 32 + 2 * 96 + 12 = 236 in
            // the image block.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(std::memcmp(Pixel(image, x, y), &tga[18 + (y * width + x) * 4], 4), 0)
                        << "width " << width << " at " << x << ", " << y;
            DestroyImage(image);
        }
    }
}

// Lets the first n allocations succeed, for n = 0, 1, ... until the load works.
// The failure at the last allocation is the image buffer's: the loader's own text.
// Earlier ones are the decoder's, which reports its own text.
template <typename Load>
void CheckOutOfMemory(Load load, const char* loaderText) {
    // Ends up as the number of allocations a successful load needs. If that is 3, the limits 0, 1
    // and 2 fail and 3 succeeds, so a further run with 2 fails exactly at the last allocation.
    long allowed = 0;
    for (;; ++allowed) {
        imagelib::FailAllocationsAfter(allowed);
        ImageHeader* image = load();
        // Lifts the limit before anything else runs, so that only the load itself meets failing
        // allocations.
        imagelib::FailAllocationsAfter(-1);
        if (image != nullptr) {
            DestroyImage(image);
            break;
        }
        EXPECT_NE(GetLastImageMessage(), nullptr);
        // Stops the search when the load keeps failing for some other reason than memory.
        ASSERT_LT(allowed, 1000);
    }
    // A count of 0 would mean that the limit never touched the load, and allowed - 1 would then be
    // -1, the value that switches failures off.
    ASSERT_GT(allowed, 0);
    imagelib::FailAllocationsAfter(allowed - 1);
    EXPECT_EQ(load(), nullptr);
    imagelib::FailAllocationsAfter(-1);
    EXPECT_EQ(Message(), loaderText);
}

TEST(Loaders, OutOfMemoryIsReportedAndNothingLeaks) {
    CheckOutOfMemory([] { return LoadRGBAMemory(kRgba5x3.data(), int32_t(kRgba5x3.size())); },
                     "LoadRGBAMemory() failed out of memory !");
    const std::string path = WriteFile("loaders_oom.png", kRgba5x3);
    // The texts are compared exactly, and the file loader's has no space before "failed", unlike
    // the memory loader's.
    CheckOutOfMemory([&] { return LoadRGBAFile(path.c_str()); },
                     "LoadRGBAFile()failed out of memory !");
    // Taking over the decoder's block needs it grown: that failure is the loader's too.
    const std::vector<uint8_t> tga = Tga32(8, 3);
    // Width 8 gives 32-byte rows, already a multiple of 16, which selects the path that takes the
    // block over.
    CheckOutOfMemory([&] { return LoadRGBAMemory(tga.data(), int32_t(tga.size())); },
                     "LoadRGBAMemory() failed out of memory !");
    const std::string tgaPath = WriteFile("loaders_oom.tga", tga);
    CheckOutOfMemory([&] { return LoadRGBAFile(tgaPath.c_str()); },
                     "LoadRGBAFile()failed out of memory !");
}

// There is no value to check: the test passes when neither call crashes. The block comes from
// plain malloc, so FreeMemory has to accept memory that no loader made.
TEST(FreeMemory, ReleasesHeapBlocksAndIgnoresNull) {
    FreeMemory(nullptr);
    FreeMemory(std::malloc(64));
}
