// The picture compiled into the viewer: its bytes and chunk layout, what it
// decodes to, and what the viewer's drawing of it leaves on a 512 x 288 screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/byte_order.h"
#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"
#include "support/crc32.h"
#include "support/files.h"
#include "support/image.h"
#include "viewer/embedded_picture.h"

namespace {

using viewer::kEmbeddedPicture;
using viewer::kEmbeddedPictureSize;

constexpr int32_t kPictureSide = 256;
// The per-corner total of the runs counted row by row; the four corners together hold 4 * 871 =
// 3484 of the picture's 65536 pixels.
constexpr int32_t kCornerPixels = 871;  // magenta pixels in each corner area
// Two corners share each edge, so 256 - 2 * 55 = 146 pixels between them are not magenta.
constexpr int32_t kCornerReach = 55;    // magenta pixels along each edge from a corner
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kRgbMask = 0xFFFFFF;

using test_support::ReadFile;

// Returns a fresh copy, so a test can alter or shorten its bytes without affecting the compiled
// array. The braces pick the vector's iterator-range constructor, since pointers cannot become
// uint8_t elements.
std::vector<uint8_t> Table() {
    return {kEmbeddedPicture, kEmbeddedPicture + kEmbeddedPictureSize};
}

// Reads four bytes from `at` without a bounds check, so the caller must know that at + 3 is inside
// the vector. Each byte is widened before its shift, because a plain uint8_t would promote to
// signed int and could overflow at << 24. Bytes 00 00 20 00 give 8192.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | uint32_t{bytes[at + 3]};
}

struct Chunk {
    std::string type;
    // Counts the data bytes only, not the length, type and CRC fields around them.
    uint32_t length;
    // Offset from the start of the whole file, signature included. For a chunk without data it is
    // the offset of its CRC.
    std::size_t dataAt;
    bool crcMatches;
};

// Walks the chunks after the signature; stops at the end of the bytes or at a
// chunk that runs past it.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    // 12 bytes is the smallest chunk: length, type and CRC at 4 bytes each. The test also keeps
    // the subtraction in the next check from wrapping below zero.
    while (at + 12 <= png.size()) {
        const uint32_t length = BigEndian32(png, at);
        // Compares against the room left instead of adding length to `at`, so a huge length cannot
        // overflow the sum. Past this point the type, data and CRC all lie inside the bytes.
        if (length > png.size() - at - 12) break;
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const uint32_t crc = BigEndian32(png, at + 8 + length);
        // A PNG CRC covers the type and the data but not the length field, hence the start at at +
        // 4 and the 4 extra bytes. A mismatch is recorded and the walk goes on, leaving the
        // verdict to the caller.
        chunks.push_back({type, length, at + 8, Crc32(&png[at + 4], length + 4) == crc});
        at += 12 + length;
    }
    return chunks;
}

TEST(EmbeddedPictureBytes, TableIsPicturePngByteForByte) {
    static_assert(sizeof kEmbeddedPicture == kEmbeddedPictureSize);
    EXPECT_EQ(kEmbeddedPictureSize, 50344);
    // Replacing the picture file without updating the compiled table, or the reverse, fails here.
    EXPECT_EQ(Table(), ReadFile(IMAGELIB_SOURCE_DIR "/viewer/picture.png"));
}

TEST(EmbeddedPictureBytes, SignatureAndIendTail) {
    const std::vector<uint8_t> png = Table();
    const std::vector<uint8_t> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const std::vector<uint8_t> iend{0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
                                    0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), signature);
    EXPECT_EQ(std::vector<uint8_t>(png.end() - 12, png.end()), iend);
}

TEST(EmbeddedPictureBytes, ChunkLayout) {
    const std::vector<uint8_t> png = Table();
    const std::vector<Chunk> chunks = Chunks(png);
    std::vector<std::string> layout;
    // Ends up just past the last chunk's CRC: 8 + 25 (IHDR) + 6 * 8204 + 1075 (the short IDAT) +
    // 12 (IEND) = 50344, the table's size. The walk stops silently at a chunk that does not fit,
    // so this sum is what exposes leftover bytes.
    std::size_t end = 8;
    for (const Chunk& chunk : chunks) {
        layout.push_back(chunk.type + " " + std::to_string(chunk.length));
        EXPECT_TRUE(chunk.crcMatches) << chunk.type << " at " << chunk.dataAt;
        end = chunk.dataAt + chunk.length + 4;
    }
    const std::vector<std::string> expected{"IHDR 13",   "IDAT 8192", "IDAT 8192",
                                            "IDAT 8192", "IDAT 8192", "IDAT 8192",
                                            "IDAT 8192", "IDAT 1063", "IEND 0"};
    EXPECT_EQ(layout, expected);
    EXPECT_EQ(end, png.size()) << "bytes after the last chunk";

    // Calling front() on an empty vector is undefined, so the test has to end here if no chunk was
    // found.
    ASSERT_FALSE(chunks.empty());
    const std::size_t ihdr = chunks.front().dataAt;
    EXPECT_EQ(BigEndian32(png, ihdr), 256u);
    EXPECT_EQ(BigEndian32(png, ihdr + 4), 256u);
    const std::vector<uint8_t> fields(png.begin() + static_cast<std::ptrdiff_t>(ihdr + 8),
                                      png.begin() + static_cast<std::ptrdiff_t>(ihdr + 13));
    // bit depth 8, colour type 6 (RGBA), compression 0, filter 0, no interlace
    EXPECT_EQ(fields, (std::vector<uint8_t>{8, 6, 0, 0, 0}));
}

using ImagePtr = test_support::Image;

// The returned pointer is null when decoding fails, so callers check it before reading pixels.
ImagePtr DecodeTable() {
    return ImagePtr(LoadRGBAMemory(kEmbeddedPicture, kEmbeddedPictureSize));
}

// The pixel as 0xAARRGGBB (memory order B, G, R, A).
uint32_t PixelAt(const ImageHeader* image, int32_t x, int32_t y) {
    // Rows are stepped by pitch, not width * 4, so padding at the end of a row would not shift the
    // pixels. The coordinates are not checked, and x * 4 relies on four bytes per pixel.
    const uint8_t* p = imagelib::ImagePixels(image) + y * image->pitch + x * 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Alpha is masked off, so 0xFFFF00FF and 0x00FF00FF both count as magenta.
bool IsMagenta(uint32_t pixel) {
    return (pixel & kRgbMask) == kMagenta;
}

class DecodedPicture : public testing::Test {
protected:
    void SetUp() override {
        image_ = DecodeTable();
        // A fatal failure in SetUp keeps the test body from running, so the tests below can
        // dereference image_ without checking it again.
        ASSERT_NE(image_, nullptr) << GetLastImageMessage();
    }
    bool Magenta(int32_t x, int32_t y) const { return IsMagenta(PixelAt(image_.get(), x, y)); }
    ImagePtr image_;
};

TEST_F(DecodedPicture, Size256By256OpaqueEverywhere) {
    EXPECT_EQ(image_->width, kPictureSide);
    EXPECT_EQ(image_->height, kPictureSide);
    EXPECT_EQ(image_->bpp, 4);
    // Mismatches are counted and checked once, so a bad decode gives one failure instead of up to
    // 65536.
    int32_t notOpaque = 0;
    for (int32_t y = 0; y < kPictureSide; ++y)
        for (int32_t x = 0; x < kPictureSide; ++x)
            notOpaque += PixelAt(image_.get(), x, y) >> 24 != 255;
    EXPECT_EQ(notOpaque, 0);
}

TEST_F(DecodedPicture, MagentaOnlyInFourRoundedCorners) {
    // Per corner: magenta runs in from the left or right edge on each row, never
    // longer than the row nearer the corner; nothing else anywhere is magenta.
    int32_t cornerCounts[4] = {};
    int32_t strayMagenta = 0;
    for (int32_t y = 0; y < kPictureSide; ++y) {
        int32_t left = 0;
        while (left < kPictureSide && Magenta(left, y)) ++left;
        // The bound excludes pixels already counted from the left: in a fully magenta row left is
        // 256 and right stays 0, so no pixel is counted twice.
        int32_t right = 0;
        while (right < kPictureSide - left && Magenta(kPictureSide - 1 - right, y)) ++right;
        for (int32_t x = left; x < kPictureSide - right; ++x) strayMagenta += Magenta(x, y);
        // Counts are indexed 0 top left, 1 top right, 2 bottom left, 3 bottom right; rows 0 to 127
        // belong to the top pair.
        const int32_t half = y < kPictureSide / 2 ? 0 : 2;
        cornerCounts[half] += left;
        cornerCounts[half + 1] += right;
        EXPECT_LT(left, kPictureSide / 2) << "row " << y;
        EXPECT_LT(right, kPictureSide / 2) << "row " << y;
    }
    EXPECT_EQ(strayMagenta, 0);
    for (int corner = 0; corner < 4; ++corner)
        EXPECT_EQ(cornerCounts[corner], kCornerPixels) << "corner " << corner;
}

TEST_F(DecodedPicture, CornersReach55PixelsAlongEachEdge) {
    const int32_t last = kPictureSide - 1;
    // Each corner appears twice, once walking along its row and once along its column, with a step
    // pointing into the picture.
    const struct {
        int32_t x, y, dx, dy;
    } walks[] = {
        {0, 0, 1, 0},    {0, 0, 0, 1},     {last, 0, -1, 0},    {last, 0, 0, 1},
        {0, last, 1, 0}, {0, last, 0, -1}, {last, last, -1, 0}, {last, last, 0, -1},
    };
    for (const auto& walk : walks) {
        int32_t reach = 0;
        // The reach test comes first, so Magenta is not called with a coordinate outside 0 to 255.
        while (reach < kPictureSide && Magenta(walk.x + reach * walk.dx, walk.y + reach * walk.dy))
            ++reach;
        EXPECT_EQ(reach, kCornerReach) << "from (" << walk.x << ", " << walk.y << ") along ("
                                       << walk.dx << ", " << walk.dy << ")";
    }
    // The tile's edges between the corners are drawn to the border.
    EXPECT_FALSE(Magenta(kPictureSide / 2, 0));
    EXPECT_FALSE(Magenta(0, kPictureSide / 2));
}

// The reference: the picture's pixels as Pillow decodes them, written at build time.
TEST_F(DecodedPicture, PillowDecodesTheSamePixels) {
    const std::string raw = IMAGELIB_TEST_REFERENCES "/embedded_picture.rgba";
    const std::vector<uint8_t> rgba = ReadFile(raw);
    // Must be fatal, because the loop indexes rgba up to its last expected byte without further
    // checks; the full size is 256 * 256 * 4 = 262144.
    ASSERT_EQ(rgba.size(), std::size_t{kPictureSide} * kPictureSide * 4);
    int32_t differing = 0;
    for (int32_t y = 0; y < kPictureSide; ++y) {
        for (int32_t x = 0; x < kPictureSide; ++x) {
            const uint8_t* p = &rgba[(std::size_t{256} * y + x) * 4];
            // The reference stores R, G, B, A, so the bytes are reordered to match PixelAt: 10 20
            // 30 FF becomes 0xFF102030.
            const uint32_t expected =
                uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]};
            differing += PixelAt(image_.get(), x, y) != expected;
        }
    }
    EXPECT_EQ(differing, 0);
}

// The viewer's screen and drawing, without a window (SDL_VIDEODRIVER=dummy).
constexpr int32_t kScreenWidth = 512;
// Leaves equal margins above and below the picture: 16 + 256 + 16 = 288.
constexpr int32_t kScreenHeight = 288;
constexpr int32_t kPictureAt = 16;

class ViewerScreen : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenScreen(kScreenWidth, kScreenHeight, 32, 1, 0, 0), 0); }
    void TearDown() override { CloseScreen(); }

    // The position passed here must agree with kPictureAt, which the pixel comparison uses to map
    // the screen back to the picture.
    int32_t Draw(const ImageHeader* image) {
        return PutImage(nullptr, 16.0f, 16.0f, image, kWholeImage, kWholeImage, kWholeImage,
                        kWholeImage, PutMode::Transparent);
    }
    // The screen's pixels (blue, green, red, alpha bytes) as 0x..RRGGBB, row after row.
    std::vector<uint32_t> Screen() {
        // The fill is not black, so bytes that ReadScreen leaves unwritten show up as 0xDEDEDE
        // instead of passing for an empty screen.
        std::vector<uint8_t> bytes(std::size_t{kScreenWidth} * kScreenHeight * 4, 0xDE);
        // A non-fatal check, since gtest's ASSERT macros only work in functions returning void.
        EXPECT_EQ(ReadScreen(bytes.data(), kScreenWidth * 4), 0);
        std::vector<uint32_t> pixels(bytes.size() / 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = imagelib::LoadLe32(bytes.data() + 4 * i);
        return pixels;
    }
    static uint32_t Rgb(const std::vector<uint32_t>& screen, int32_t x, int32_t y) {
        // The top byte is dropped, so comparisons do not depend on what the screen keeps there.
        return screen[std::size_t{kScreenWidth} * y + x] & kRgbMask;
    }
    static int32_t NonBlack(const std::vector<uint32_t>& screen) {
        int32_t count = 0;
        for (uint32_t pixel : screen) count += (pixel & kRgbMask) != 0;
        return count;
    }
};

TEST_F(ViewerScreen, PictureDrawnAt16With16MagentaLeftOut) {
    const ImagePtr image = DecodeTable();
    ASSERT_NE(image, nullptr) << GetLastImageMessage();
    ASSERT_EQ(Draw(image.get()), 0);
    const std::vector<uint32_t> screen = Screen();

    EXPECT_EQ(Rgb(screen, 16, 16), 0u) << "under the magenta top-left picture pixel";
    EXPECT_EQ(Rgb(screen, 15, 15), 0u);
    // Picture column 128 lies between the two top corners, so this pixel must have been drawn, at
    // screen column 144.
    EXPECT_EQ(Rgb(screen, 16 + 128, 16), PixelAt(image.get(), 128, 0) & kRgbMask);
    int32_t wrong = 0;
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        for (int32_t x = 0; x < kScreenWidth; ++x) {
            // Negative in the left margin and 256 or more in the right one: screen x 16 maps to 0,
            // 271 to 255 and 272 to 256.
            const int32_t px = x - kPictureAt;
            const int32_t py = y - kPictureAt;
            uint32_t expected = 0;  // black margins, and black under magenta
            if (px >= 0 && py >= 0 && px < kPictureSide && py < kPictureSide) {
                const uint32_t pixel = PixelAt(image.get(), px, py) & kRgbMask;
                if (pixel != kMagenta) expected = pixel;
            }
            // The && increments wrong only on a mismatch; the first five are reported in detail,
            // while the rest are still counted for the final check.
            if (Rgb(screen, x, y) != expected && ++wrong <= 5)
                ADD_FAILURE() << "screen (" << x << ", " << y << "): " << std::hex
                              << Rgb(screen, x, y) << ", expected " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ViewerScreen, BytesThatDoNotDecodeLeaveTheScreenBlack) {
    std::vector<uint8_t> brokenSignature = Table();
    brokenSignature[1] = 'Q';
    std::vector<uint8_t> truncated = Table();
    // Keeps 25172 bytes, which ends inside the fourth IDAT chunk, so the signature and header are
    // intact and only the pixel data is cut short.
    truncated.resize(truncated.size() / 2);
    // Has the table's full length, so only the content can make it fail.
    std::vector<uint8_t> zeros(static_cast<std::size_t>(kEmbeddedPictureSize), 0);
    const struct {
        const char* name;
        const std::vector<uint8_t>& bytes;
    } cases[] = {
        {"broken signature", brokenSignature}, {"first half", truncated}, {"zeros", zeros}};
    for (const auto& c : cases) {
        const ImagePtr image(LoadRGBAMemory(c.bytes.data(), static_cast<int32_t>(c.bytes.size())));
        EXPECT_EQ(image, nullptr) << c.name;
        // The null image goes on to the drawing call, which must report 1 and leave the screen
        // alone. All three cases share one screen, so a stray pixel would also show in the cases
        // after it.
        EXPECT_EQ(Draw(image.get()), 1) << c.name;
        EXPECT_EQ(NonBlack(Screen()), 0) << c.name;
    }
}

}  // namespace
