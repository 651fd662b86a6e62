// PutImage, checked through ReadScreen (and an image target) against a plain
// per-pixel model of the blit.
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "imagelib/core/image_block.h"
#include "support/graphics_support.h"

using namespace graphics_test;

namespace {
using Image = std::unique_ptr<ImageHeader, ImageDeleter>;

// The screen is deliberately small and not square, so that swapped axes show. The tests' positions
// are chosen against it: a 4 × 3 image at (8, 6) ends exactly on the last column and row, since 8
// + 4 = 12 and 6 + 3 = 9.
constexpr int32_t kWidth = 12;
constexpr int32_t kHeight = 9;

// The reverse of the library's depth-to-bytes rule, for sizes 1, 2 and 4. Any other size also
// comes out as 8, so callers pass just those three.
int32_t DepthOf(int32_t bpp) {
    return bpp == 4 ? 32 : bpp == 2 ? 16 : 8;
}

// The 4-byte test drops the top byte, so 0xFFFF00FF and 0x00FF00FF are both masks. The smaller
// sizes compare the whole value, which needs GetPixel to return them with clear upper bits.
bool IsMask(uint32_t pixel, int32_t bpp) {
    if (bpp == 4) return (pixel & 0xFFFFFF) == 0xFF00FF;
    return bpp == 2 ? pixel == 0xF81F : pixel == 0;
}

// Source rectangle, inclusive.
struct Rect {
    // Because right and bottom belong to the rectangle, {2, 2, 2, 2} is one pixel, not an empty
    // area. The loops over it therefore run with <=.
    int32_t left, top, right, bottom;
};

// The last column and row are size minus one: a 4 × 3 image gives {0, 0, 3, 2}.
Rect WholeOf(const ImageHeader* image) {
    return {0, 0, image->width - 1, image->height - 1};
}

// The model: every source pixel of the rectangle placed at (x, y) + offset,
// kept inside the target, mask colours skipped in transparent mode, alpha 0.
std::vector<uint32_t> ModelBlit(std::vector<uint32_t> target, int32_t targetWidth,
                                int32_t targetHeight, ImageHeader* image, int64_t x, int64_t y,
                                Rect source, PutMode mode) {
    // The target came in by value, so the caller's snapshot stays as it was and can be compared or
    // used again.
    for (int32_t sy = source.top; sy <= source.bottom; ++sy) {
        for (int32_t sx = source.left; sx <= source.right; ++sx) {
            // The sum is done in 64 bits because x and y are. A position of 2147483647 plus a
            // source column of 2 would overflow an int32_t, and the model must stay right at
            // exactly those extremes.
            const int64_t tx = x + sx - source.left, ty = y + sy - source.top;
            // Clipping is decided pixel by pixel, with no clipped rectangle worked out first, so
            // the model can't share an edge mistake with a blit that trims whole rows. The index
            // below relies on this check.
            if (tx < 0 || ty < 0 || tx >= targetWidth || ty >= targetHeight) continue;
            const uint32_t pixel = GetPixel(image, sx, sy);
            if (mode == PutMode::Transparent && IsMask(pixel, image->bpp)) continue;
            // Four-byte pixels lose their top byte on the way: 0xAB000101 is expected as
            // 0x00000101. The mask test above looks at the source pixel before this change.
            target[ty * targetWidth + tx] = image->bpp == 4 ? pixel & 0xFFFFFF : pixel;
        }
    }
    return target;
}

// Every pixel distinct and none a mask colour; 4-byte ones carry alpha.
Image PatternImage(int32_t width, int32_t height, int32_t bpp) {
    // CreateImage needs an open screen, so a test calls Open before this. EXPECT is used because
    // an ASSERT macro returns without a value, which a function returning an Image can't do.
    Image image(CreateImage(width, height, 0, DepthOf(bpp), 0));
    EXPECT_NE(image, nullptr);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The + 1 keeps the first pixel from being 0, the 1-byte mask. Values stay distinct up
            // to 16 columns, and fit one byte up to 15 rows: the last pixel of a 5 × 5 image is 4
            // * 16 + 4 + 1 = 69. In 4-byte pixels the red byte stays 0, so 0xFF00FF can't occur.
            const uint32_t index = static_cast<uint32_t>(y * 16 + x + 1);
            SetPixel(image.get(), x, y, bpp == 4 ? 0xAB000000u | index << 8 | index : index);
        }
    }
    return image;
}

// A screen of kWidth × kHeight pixels of bpp bytes.
class BlitTest : public ::testing::Test {
protected:
    // Calling this again in one test gives a fresh black screen, which is how the cases are kept
    // apart. The ASSERT leaves only this helper, not the test that called it.
    void Open(int32_t bpp) {
        bpp_ = bpp;
        screen_.reset();  // closes the old screen before the new one opens
        screen_ = std::make_unique<ScopedScreen>(kWidth, kHeight, DepthOf(bpp));
        ASSERT_TRUE(screen_->Opened());
    }
    // Decodes with bpp_, so it is valid only after Open. On a 32-bit screen untouched black pixels
    // read 0xFF000000 while drawn ones have a top byte of 0, so even a black pixel that was drawn
    // would be noticed.
    std::vector<uint32_t> Screen() const { return ScreenPixels(kWidth, kHeight, bpp_); }
    std::vector<uint32_t> Model(const std::vector<uint32_t>& before, ImageHeader* image, int64_t x,
                                int64_t y, Rect source, PutMode mode) const {
        return ModelBlit(before, kWidth, kHeight, image, x, y, source, mode);
    }

    int32_t bpp_ = 4;
    std::unique_ptr<ScopedScreen> screen_;
};

TEST_F(BlitTest, TransparentSkipsTheMaskColourOfEachSizeOpaqueCopiesAll) {
    struct Case {
        int32_t bpp;
        uint32_t background;
        // Here row holds the source pixels as stored, and the other two lists hold what the screen
        // must show at the same places in each mode.
        std::vector<uint32_t> row, transparent, opaque;
    };
    // The 4-byte row begins with the mask under three different top bytes, all to be skipped,
    // followed by neighbours one step off in blue or red (0xFFFF00FE, 0xFFFE00FF) that must be
    // drawn. The 2-byte row does the same with 0xF81F and 0xF81E.
    const Case cases[] = {
        {4,
         0x00445566,
         {0xFFFF00FF, 0x00FF00FF, 0x12FF00FF, 0xFFFF00FE, 0xFFFE00FF, 0x7F00FF00, 0x80123456},
         {0x00445566, 0x00445566, 0x00445566, 0x00FF00FE, 0x00FE00FF, 0x0000FF00, 0x00123456},
         {0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FE, 0x00FE00FF, 0x0000FF00, 0x00123456}},
        {2,
         0x1234,
         {0xF81F, 0xF81E, 0x0000, 0xFFFF, 0x001F},
         {0x1234, 0xF81E, 0x0000, 0xFFFF, 0x001F},
         {0xF81F, 0xF81E, 0x0000, 0xFFFF, 0x001F}},
        {1, 0x42, {0x00, 0x01, 0xFF, 0x00}, {0x42, 0x01, 0xFF, 0x42}, {0x00, 0x01, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        for (PutMode mode : {PutMode::Transparent, PutMode::Opaque}) {
            SCOPED_TRACE(::testing::Message()
                         << "bpp " << c.bpp << ", mode " << static_cast<int>(mode));
            Open(c.bpp);
            const auto width = static_cast<int32_t>(c.row.size());
            // The screen opens black, so a known background has to be blitted over all of it
            // first. Only then can a skipped mask pixel be told from one drawn as 0, the 1-byte
            // mask.
            Image background(CreateImage(kWidth, kHeight, 0, DepthOf(c.bpp), 0));
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) SetPixel(background.get(), x, y, c.background);
            ASSERT_EQ(PutWhole(nullptr, 0, 0, background.get(), PutMode::Opaque), 0);
            Image image(CreateImage(width, 1, 0, DepthOf(c.bpp), 0));
            for (int32_t x = 0; x < width; ++x) SetPixel(image.get(), x, 0, c.row[x]);

            // At column 2 the longest row, 7 pixels, ends at column 8 of 12, so nothing is clipped
            // and each source pixel has a screen pixel to check.
            ASSERT_EQ(PutWhole(nullptr, 2, 4, image.get(), mode), 0);
            const std::vector<uint32_t> screen = Screen();
            const auto& expected = mode == PutMode::Transparent ? c.transparent : c.opaque;
            for (int32_t x = 0; x < width; ++x)
                EXPECT_EQ(screen[4 * kWidth + 2 + x], expected[x]) << x;
            // The pixels just left of and just above the first drawn one must still hold the
            // background, which catches a blit that starts one column or row early.
            EXPECT_EQ(screen[4 * kWidth + 1], c.background);
            EXPECT_EQ(screen[3 * kWidth + 2], c.background);
        }
    }
}

TEST_F(BlitTest, ClipsOnAllFourSides) {
    // This first screen exists so that CreateImage can work. The image outlives it, so the loop
    // can open a new screen for each position.
    Open(4);
    Image image = PatternImage(4, 3, 4);
    // The list covers full fit, overlap at each edge and corner, and positions that just miss. At
    // (-3, -2) only source pixel (3, 2) is left and lands on (0, 0); at (-4, 0), (12, 0), (0, -3)
    // and (0, 9) nothing is left.
    const std::pair<int32_t, int32_t> positions[] = {
        {0, 0},
        {3, 2},
        {8, 6},
        {-2, 0},
        {10, 1},
        {1, -2},
        {2, 7},
        {-3, -2},
        {9, 7},
        {-2, 8},
        {11, -1},
        {-4, 0},
        {12, 0},
        {0, -3},
        {0, 9},
        {-1000, 5},
        {5, 100000},
        {std::numeric_limits<int32_t>::min(), 0},
        {0, std::numeric_limits<int32_t>::max()},
    };
    for (const auto& [x, y] : positions) {
        Open(4);
        const std::vector<uint32_t> before = Screen();
        // Drawing nothing still counts as success. The int32_t maximum has no exact float and
        // becomes 2147483648.0, one past the integer range, while the minimum converts exactly.
        EXPECT_EQ(PutWhole(nullptr, static_cast<float>(x), static_cast<float>(y), image.get(),
                           PutMode::Opaque),
                  0);
        EXPECT_EQ(Screen(), Model(before, image.get(), x, y, WholeOf(image.get()), PutMode::Opaque))
            << "at " << x << ", " << y;
    }
}

TEST_F(BlitTest, RoundsThePositionHalfAwayFromZero) {
    Open(4);
    Image image = PatternImage(3, 3, 4);
    struct Case {
        float position;
        int32_t pixel;
    };
    // These values separate rounding rules that mostly agree: 2.5 must give 3, where half-to-even
    // gives 2, and -0.5 must give -1, where floor(x + 0.5) gives 0. For 0.49999997f, adding 0.5 in
    // float already rounds up to 1.0, so that shortcut would give 1 instead of 0.
    const Case cases[] = {
        {0.5f, 1},   {-0.5f, -1},  {1.49f, 1},       {1.5f, 2},         {2.5f, 3},
        {-1.5f, -2}, {-2.5f, -3},  {0.49999997f, 0}, {-0.49999997f, 0}, {3.0f, 3},
        {1e-30f, 0}, {-0.75f, -1}, {4.51f, 5},
    };
    for (const Case& c : cases) {
        for (bool alongX : {true, false}) {
            Open(4);
            const std::vector<uint32_t> before = Screen();
            // One axis varies while the other stays at 4, so an axis rounded differently or
            // swapped is seen. At 4 the 3 × 3 image lies wholly inside the screen on that axis.
            const float x = alongX ? c.position : 4.0f, y = alongX ? 4.0f : c.position;
            ASSERT_EQ(PutWhole(nullptr, x, y, image.get(), PutMode::Opaque), 0);
            EXPECT_EQ(Screen(), Model(before, image.get(), alongX ? c.pixel : 4,
                                      alongX ? 4 : c.pixel, WholeOf(image.get()), PutMode::Opaque))
                << c.position << (alongX ? " across" : " down");
        }
    }
}

TEST_F(BlitTest, PositionsBeyondTheIntegerRangeDrawNothing) {
    Open(4);
    Image image = PatternImage(3, 3, 4);
    const std::vector<uint32_t> before = Screen();
    const float inf = std::numeric_limits<float>::infinity();
    // None of these can be converted to int32_t, and in C++ such a conversion is undefined, so the
    // blit has to sort them out while they are still floats. 2147483648.0f is 2 to the 31st, the
    // first float above the range.
    for (float far : {std::nanf(""), inf, -inf, 3e9f, -3e9f, 1e30f, -1e30f, 2147483648.0f}) {
        EXPECT_EQ(PutWhole(nullptr, far, 0, image.get(), PutMode::Opaque), 0) << far;
        EXPECT_EQ(PutWhole(nullptr, 0, far, image.get(), PutMode::Opaque), 0) << far;
    }
    EXPECT_EQ(Screen(), before);
}

TEST_F(BlitTest, SourceRectangleInAnyCornerOrderClampedToTheImage) {
    Open(4);
    Image image = PatternImage(5, 4, 4);
    const int32_t whole = kWholeImage;
    struct Case {
        int32_t x1, y1, x2, y2;
        Rect source;
    };
    // Each corner coordinate is clamped to the 5 × 4 image and the pairs are put in order. For
    // {100, -3, -100, 200}, x clamps to 4 and 0 and y to 0 and 3, which gives the whole image, {0,
    // 0, 4, 3}.
    const Case cases[] = {
        {1, 1, 3, 2, {1, 1, 3, 2}},
        {3, 2, 1, 1, {1, 1, 3, 2}},
        {3, 1, 1, 2, {1, 1, 3, 2}},
        {1, 2, 3, 1, {1, 1, 3, 2}},
        {2, 2, 2, 2, {2, 2, 2, 2}},
        {0, 0, 4, 3, {0, 0, 4, 3}},
        {-5, -5, 1, 1, {0, 0, 1, 1}},
        {2, 1, 100, 100, {2, 1, 4, 3}},
        {100, -3, -100, 200, {0, 0, 4, 3}},
        {10, 10, 20, 20, {4, 3, 4, 3}},  // wholly outside: both corners clamp to the last pixel
        {whole, whole, whole, whole, {0, 0, 4, 3}},
        // Not all four the sentinel: it is a coordinate (-65536) like any other.
        {whole, 1, whole, 2, {0, 1, 0, 2}},
        {0, 0, whole, whole, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Open(4);
        const std::vector<uint32_t> before = Screen();
        // At (2, 3) even the whole image covers columns 2 to 6 and rows 3 to 6, inside the screen,
        // so differences come from the source rectangle alone. The smaller corner always lands on
        // (2, 3), whichever order the corners came in.
        ASSERT_EQ(PutImage(nullptr, 2, 3, image.get(), c.x1, c.y1, c.x2, c.y2, PutMode::Opaque), 0);
        EXPECT_EQ(Screen(), Model(before, image.get(), 2, 3, c.source, PutMode::Opaque))
            << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2;
    }
}

TEST_F(BlitTest, RefusesWithoutDrawing) {
    Open(4);
    // Both images are made while a screen is open, because CreateImage refuses without one. The
    // screen is then closed to test the blit alone.
    Image image32 = PatternImage(2, 2, 4);
    Image image16 = PatternImage(2, 2, 2);
    screen_.reset();
    EXPECT_EQ(PutWhole(nullptr, 0, 0, image32.get(), PutMode::Opaque), 1) << "no screen";
    Open(4);
    const std::vector<uint32_t> before = Screen();
    EXPECT_EQ(PutWhole(nullptr, 0, 0, nullptr, PutMode::Opaque), 1);
    // Pixel sizes are not converted: a 2-byte image is refused on a 4-byte screen, and likewise on
    // a 4-byte image target.
    EXPECT_EQ(PutWhole(nullptr, 0, 0, image16.get(), PutMode::Opaque), 1);
    EXPECT_EQ(PutWhole(image32.get(), 0, 0, image16.get(), PutMode::Opaque), 1);
    EXPECT_EQ(PutWhole(nullptr, 0, 0, image32.get(), static_cast<PutMode>(7)), 1);
    EXPECT_EQ(Screen(), before);
    // 0xAB000101 is the pattern's first pixel with its top byte still there, so the refused blit
    // onto this image wrote nothing.
    EXPECT_EQ(GetPixel(image32.get(), 0, 0), 0xAB000101u);
}

// No screen, never opened or closed again: nothing is drawn, onto an image as onto the
// screen. The images come from the library's own block maker, which needs no screen.
TEST(PutImageWithoutScreen, ReturnsOneAndDrawsNothing) {
    using Block = std::unique_ptr<ImageHeader, ImageDeleter>;
    Block target(imagelib::AllocateImageBlock(4, 3, 4));
    Block image(imagelib::AllocateImageBlock(2, 2, 4));
    ASSERT_TRUE(target && image);
    // Filling pitch times rows covers the spare bytes too. The two fill bytes differ, so any pixel
    // copied from image to target would no longer read 0x11111111.
    std::memset(imagelib::ImagePixels(target.get()), 0x11, std::size_t(target->pitch) * 3);
    std::memset(imagelib::ImagePixels(image.get()), 0x22, std::size_t(image->pitch) * 2);
    for (const char* when : {"never opened", "after CloseScreen"}) {
        SCOPED_TRACE(when);
        for (PutMode mode : {PutMode::Opaque, PutMode::Transparent}) {
            EXPECT_EQ(PutWhole(target.get(), 1, 1, image.get(), mode), 1);
            EXPECT_EQ(PutWhole(nullptr, 0, 0, image.get(), mode), 1);
        }
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(target.get(), x, y), 0x11111111u);
        // Opening and closing at the end of the first pass is what makes the second pass run
        // "after CloseScreen".
        ASSERT_EQ(OpenScreen(kWidth, kHeight, 32, 1, 0, 0), 0);
        CloseScreen();
    }
}

TEST_F(BlitTest, DrawsOntoAnImageTargetWithItsOwnClipping) {
    Open(2);  // an image target needs no screen of its size or depth
    for (int32_t bpp : {1, 2, 4}) {
        Image target(CreateImage(6, 5, 0x5A5A5A, DepthOf(bpp), 0));
        Image image = PatternImage(4, 3, bpp);
        SetPixel(image.get(), 1, 1, bpp == 4 ? 0x00FF00FF : bpp == 2 ? 0xF81F : 0);
        // The fill is read back rather than written out, since one colour is stored differently in
        // each pixel size; in 1-byte pixels it is just 0x5A.
        const uint32_t fill = GetPixel(target.get(), 0, 0);
        std::vector<uint32_t> before(6 * 5, fill);
        // The position rounds to (3, -2), so just source row 2 reaches the target, on row 0, and
        // its fourth column falls off the right edge: 3 + 3 = 6.
        ASSERT_EQ(PutWhole(target.get(), 3.4f, -1.5f, image.get(), PutMode::Transparent), 0);
        const std::vector<uint32_t> expected =
            ModelBlit(before, 6, 5, image.get(), 3, -2, WholeOf(image.get()), PutMode::Transparent);
        for (int32_t y = 0; y < 5; ++y) {
            // The loop runs on into the padding. Six 4-byte pixels take 24 bytes of a 32-byte
            // pitch, so columns 6 and 7 are spare and must keep the fill.
            for (int32_t x = 0; x < target->pitch / bpp; ++x) {
                const uint32_t want = x < 6 ? expected[y * 6 + x] : fill;  // spare bytes untouched
                EXPECT_EQ(GetPixel(target.get(), x, y), want)
                    << "bpp " << bpp << " at " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(Screen(), std::vector<uint32_t>(kWidth * kHeight, 0)) << "the screen stays black";
}

TEST_F(BlitTest, ImageOntoItselfCopiesFromTheOriginal) {
    Open(4);
    for (const auto& [x, y] :
         {std::pair{1, 1}, std::pair{-1, -1}, std::pair{2, 0}, std::pair{0, 2}}) {
        Image image = PatternImage(5, 5, 4);
        // The model needs a second, untouched copy. After the blit, image holds shifted pixels,
        // and modelling from it would repeat the very overlap mistake the test looks for.
        Image original = PatternImage(5, 5, 4);
        std::vector<uint32_t> before;
        for (int32_t py = 0; py < 5; ++py)
            for (int32_t px = 0; px < 5; ++px) before.push_back(GetPixel(image.get(), px, py));
        ASSERT_EQ(PutImage(image.get(), static_cast<float>(x), static_cast<float>(y), image.get(),
                           0, 0, 3, 3, PutMode::Opaque),
                  0);
        const std::vector<uint32_t> expected =
            ModelBlit(before, 5, 5, original.get(), x, y, Rect{0, 0, 3, 3}, PutMode::Opaque);
        for (int32_t py = 0; py < 5; ++py)
            for (int32_t px = 0; px < 5; ++px)
                EXPECT_EQ(GetPixel(image.get(), px, py), expected[py * 5 + px])
                    << "shift " << x << ", " << y << " at " << px << ", " << py;
    }
}

// Row lengths around the vector widths, random pixels with many mask colours.
TEST_F(BlitTest, EveryRowLengthMatchesTheModel) {
    Open(4);  // CreateImage needs a screen
    // The seed is fixed and the standard defines mt19937's output, so a failure comes back with
    // the same pixels on the next run.
    std::mt19937 random(1234);
    for (int32_t bpp : {1, 2, 4}) {
        const uint32_t mask = bpp == 4 ? 0x00FF00FF : bpp == 2 ? 0xF81F : 0;
        const uint32_t valueMask = bpp == 4 ? 0xFFFFFFFF : bpp == 2 ? 0xFFFF : 0xFF;
        for (int32_t width = 1; width <= 40; ++width) {
            for (PutMode mode : {PutMode::Transparent, PutMode::Opaque}) {
                Image target(CreateImage(48, 2, 0x01020304, DepthOf(bpp), 0));
                Image image(CreateImage(width, 2, 0, DepthOf(bpp), 0));
                std::vector<uint32_t> before;
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < 48; ++x) before.push_back(GetPixel(target.get(), x, y));
                for (int32_t y = 0; y < 2; ++y) {
                    for (int32_t x = 0; x < width; ++x) {
                        // About a third of the pixels are masks, with a random top byte that
                        // 4-byte pixels must ignore. For the smaller sizes valueMask cuts that
                        // byte off again, leaving exactly 0xF81F or 0.
                        const uint32_t value = random() % 3 == 0 ? mask | (random() & 0xFF000000u)
                                                                 : static_cast<uint32_t>(random());
                        SetPixel(image.get(), x, y, value & valueMask);
                    }
                }
                // Offsets 0 to 4 vary where a row starts in the target. The widest case ends at 4
                // + 40 = 44, inside the 48 columns, so this test never clips.
                const int32_t x = static_cast<int32_t>(random() % 5);
                ASSERT_EQ(PutWhole(target.get(), static_cast<float>(x), 0, image.get(), mode), 0);
                const std::vector<uint32_t> expected =
                    ModelBlit(before, 48, 2, image.get(), x, 0, WholeOf(image.get()), mode);
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t px = 0; px < 48; ++px)
                        ASSERT_EQ(GetPixel(target.get(), px, y), expected[y * 48 + px])
                            << "bpp " << bpp << ", width " << width << ", pixel " << px << ", "
                            << y;
            }
        }
    }
}

}  // namespace
