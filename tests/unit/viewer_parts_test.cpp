// The viewer's parts: name order, titles, the area filter, the layout and zoom
// in the window, turning, drawing the view, loading ahead, the keys, moving
// through the list and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics.h"
#include "viewer/area_scale.h"
#include "viewer/compose.h"
#include "viewer/keys.h"
#include "viewer/layout.h"
#include "viewer/name_order.h"
#include "viewer/navigation.h"
#include "viewer/options.h"
#include "viewer/picture_cache.h"
#include "viewer/render_view.h"
#include "viewer/rotate.h"
#include "viewer/title.h"

using namespace viewer;

namespace {

// Digit runs compare as numbers, so 9 comes before 10 and scan1 before Scan2 before scan10. Scan2
// and scan02 tie on the value 2, and the spelling without the leading zero goes first. A.png and
// a.png tie without case, and the byte order puts the capital first. A name that is the start of
// another, such as img_20 and img_20a, comes first.
TEST(NameOrder, DigitsByValueLettersWithoutCaseThenBytes) {
    std::vector<std::string> names = {"scan10.png", "Scan2.png", "scan1.png",  "b.png",
                                      "A.png",      "a.png",     "scan02.png", "scan.png",
                                      "10.png",     "9.png",     "img_20a",    "img_20"};
    std::sort(names.begin(), names.end(), NameOrderLess);
    const std::vector<std::string> expected = {
        "9.png",   "10.png",   "A.png",     "a.png",     "b.png",      "img_20",
        "img_20a", "scan.png", "scan1.png", "Scan2.png", "scan02.png", "scan10.png"};
    EXPECT_EQ(names, expected);
    // std::sort needs a strict order: a name must not be less than itself, or the sort's behaviour
    // is undefined.
    EXPECT_FALSE(NameOrderLess("x", "x"));
    // Names that differ only in leading zeros or case still have one order.
    EXPECT_NE(NameOrderLess("scan02", "scan2"), NameOrderLess("scan2", "scan02"));
    // Unequal answers for the two argument orders mean that exactly one name is the lesser. If
    // both were false, the names would tie and their order after a sort would be left to chance.
    EXPECT_NE(NameOrderLess("a", "A"), NameOrderLess("A", "a"));
    // A number's value decides before its leading zeros do.
    EXPECT_TRUE(NameOrderLess("img007", "img8"));
    // The same pair turned round, so that a comparison answering true both ways is caught.
    EXPECT_FALSE(NameOrderLess("img8", "img007"));
    // The value counts and not the number of digits: 008 has three digits and 10 has two, yet 8 is
    // less than 10.
    EXPECT_TRUE(NameOrderLess("img008", "img10"));
}

TEST(Title, NameSizeFormatAndPosition) {
    // The fields are name, width, height, format, position, number of pictures and whether an
    // animation is paused. The position is printed as given, so the caller passes it counted from
    // 1.
    EXPECT_EQ(PictureTitle({"holiday.jpg", 4000, 3000, "jpeg", 3, 12, false}),
              "holiday.jpg \u2014 4000 \u00D7 3000 \u2014 jpeg \u2014 3/12");
    EXPECT_EQ(PictureTitle({"spin.gif", 64, 64, "gif", 1, 1, true}),
              "spin.gif \u2014 64 \u00D7 64 \u2014 gif \u2014 1/1 (paused)");
    // A failed picture has no size or format to show, so the failure's text stands in their place
    // and the position still closes the title.
    EXPECT_EQ(FailureTitle("broken.png", "Corrupt PNG", 2, 5),
              "broken.png \u2014 Corrupt PNG \u2014 2/5");
    // One slash at the end is dropped before the last part is taken, so "dir/" gives "dir" and not
    // an empty name. The root has no last part and stays "/".
    for (const auto& [path, name] :
         std::vector<std::pair<std::string, std::string>>{{"a/b/c.png", "c.png"},
                                                          {"c.png", "c.png"},
                                                          {"/c.png", "c.png"},
                                                          {"dir/", "dir"},
                                                          {"/", "/"}}) {
        EXPECT_EQ(FileName(path), name) << path;
    }
}

// The area filter by its definition, in two dimensions at once: each target
// pixel the alpha-weighted mean over the source rectangle it covers.
std::vector<double> ReferenceDownscale(const PixelView& source, Size target) {
    // Kept as doubles and left unrounded, so the comparison rounds only once, when the test turns
    // each value into a byte.
    std::vector<double> out(static_cast<std::size_t>(target.width) * target.height * 4);
    // The number of source pixels that one target pixel covers along each side, often not whole:
    // 37 pixels into 10 gives 3.7.
    const double sx = double(source.width) / target.width;
    const double sy = double(source.height) / target.height;
    for (int32_t ty = 0; ty < target.height; ++ty) {
        for (int32_t tx = 0; tx < target.width; ++tx) {
            double sums[4] = {0, 0, 0, 0};
            for (int32_t y = 0; y < source.height; ++y) {
                // The length that target row ty, spanning ty * sy to ty * sy + sy, shares with
                // source row y, spanning y to y + 1. With 3 rows into 2, target row 1 spans 1.5 to
                // 3: it shares 0.5 with row 1 and 1 with row 2. Rows that don't meet give zero or
                // less and are skipped.
                const double h = std::min(ty * sy + sy, y + 1.0) - std::max(ty * sy, double(y));
                if (h <= 0) continue;
                for (int32_t x = 0; x < source.width; ++x) {
                    const double w = std::min(tx * sx + sx, x + 1.0) - std::max(tx * sx, double(x));
                    if (w <= 0) continue;
                    const uint8_t* p = source.Row(y) + x * 4;
                    // Colour is weighted by the covered area times alpha, so a fully transparent
                    // pixel adds nothing to the colour sums, whatever colour bytes it holds.
                    const double a = w * h * p[3];
                    for (int c = 0; c < 3; ++c) sums[c] += a * p[c];
                    sums[3] += a;
                }
            }
            double* o = &out[(static_cast<std::size_t>(ty) * target.width + tx) * 4];
            // The colour sums are divided by the summed alpha weight, which undoes the weighting.
            // Where all covered pixels are transparent that weight is 0, and the colour is set to
            // 0 instead of dividing by it.
            for (int c = 0; c < 3; ++c) o[c] = sums[3] > 0 ? sums[c] / sums[3] : 0;
            // Alpha is a plain mean over the covered area, so its divisor is the area sx * sy and
            // not the alpha weight.
            o[3] = sums[3] / (sx * sy);
        }
    }
    return out;
}

PixelBlock RandomPicture(int32_t width, int32_t height, bool withAlpha, uint32_t seed) {
    // The standard fixes the sequence std::mt19937 gives for a seed, so each run tests the same
    // picture and a failure can be repeated.
    std::mt19937 random(seed);
    PixelBlock block{width, height,
                     std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    // Byte 3 of each pixel is alpha. Without alpha it is set to 255 and no random number is drawn
    // for it, so the same seed gives different colours with and without alpha.
    for (std::size_t i = 0; i < block.bytes.size(); ++i)
        block.bytes[i] = i % 4 == 3 && !withAlpha ? 255 : static_cast<uint8_t>(random());
    return block;
}

TEST(AreaDownscale, MatchesTheFilterByItsDefinition) {
    struct Case {
        int32_t width, height, toWidth, toHeight;
        bool alpha;
    };
    // The sizes cover uneven ratios, a whole ratio (64 to 16), one just above 1 (50 to 49), a side
    // that shrinks to a single pixel, and equal sizes, where the picture must come back as it was
    // within the tolerance.
    for (const Case& c :
         {Case{37, 23, 10, 7, false}, Case{64, 64, 16, 16, true}, Case{50, 9, 49, 8, true},
          Case{13, 40, 1, 3, false}, Case{5, 5, 5, 5, true}, Case{100, 3, 7, 1, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " to " << c.toWidth << "x" << c.toHeight);
        // The seed comes from the size, so each case has a picture of its own: 37 x 23 gives 37 *
        // 31 + 23 = 1170.
        const PixelBlock source =
            RandomPicture(c.width, c.height, c.alpha, c.width * 31 + c.height);
        const PixelBlock scaled = AreaDownscale(source.View(), {c.toWidth, c.toHeight});
        ASSERT_EQ(scaled.width, c.toWidth);
        ASSERT_EQ(scaled.height, c.toHeight);
        const std::vector<double> expected =
            ReferenceDownscale(source.View(), {c.toWidth, c.toHeight});
        // The largest difference over all bytes, alpha included. One level is allowed for
        // rounding, and a wrong weight on random pixels shows as a larger one.
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(scaled.bytes[i] - int(std::lround(expected[i]))));
        EXPECT_LE(worst, 1);
    }
}

TEST(AreaDownscale, HandWorkedValuesAndNoBleedFromTransparentPixels) {
    // Three grey pixels 0, 90, 180 into two: each covers 1.5 pixels.
    PixelBlock row{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
    // The left target pixel takes pixel 0 whole and half of pixel 1: (0 + 45) / 1.5 = 30. The
    // right one takes the other half and pixel 2: (45 + 180) / 1.5 = 150.
    const PixelBlock two = AreaDownscale(row.View(), {2, 1});
    EXPECT_EQ(two.bytes, (std::vector<uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
    // Transparent red next to opaque blue: blue at half alpha, no red in it.
    PixelBlock pair{2, 1, {0, 0, 255, 0, 255, 0, 0, 255}};
    // The bytes run blue, green, red, alpha. Only the blue pixel has weight, so the colour stays
    // at full blue, while alpha is the mean of 0 and 255, 127.5, rounded up to 128.
    EXPECT_EQ(AreaDownscale(pair.View(), {1, 1}).bytes, (std::vector<uint8_t>{255, 0, 0, 128}));
    // With no alpha anywhere there is no weight to divide by, and the result must be clear black.
    PixelBlock clear{2, 2, std::vector<uint8_t>(16, 0)};
    EXPECT_EQ(AreaDownscale(clear.View(), {1, 1}).bytes, std::vector<uint8_t>(4, 0));
}

TEST(FitSize, KeepsProportionsAndNeverEnlarges) {
    struct Case {
        Size picture, bound, fitted;
    };
    // The smaller of the two side ratios sets the scale: 1600 x 1000 in 800 x 600 has 0.5 and 0.6,
    // so it becomes 800 x 500. The other side is rounded to the nearest pixel, as 601 * 800 / 900
    // = 534.2 gives 534, but is at least 1: 10000 x 1 would otherwise have a height of 0.
    for (const Case& c :
         {Case{{300, 200}, {800, 600}, {300, 200}}, Case{{800, 600}, {800, 600}, {800, 600}},
          Case{{1600, 1000}, {800, 600}, {800, 500}}, Case{{1000, 2000}, {800, 600}, {300, 600}},
          Case{{10000, 1}, {800, 600}, {800, 1}}, Case{{801, 601}, {800, 600}, {800, 600}},
          Case{{900, 601}, {800, 600}, {800, 534}}}) {
        EXPECT_EQ(FitSize(c.picture, c.bound), c.fitted)
            << c.picture.width << "x" << c.picture.height;
    }
}

TEST(WindowFor, FittedOrOneToOneWithinTheDisplayAndNotTooSmall) {
    const Size bound{800, 600};
    // The last argument asks for 1:1 instead of fitted. A picture smaller than the minimum gets
    // the minimum window in both modes.
    EXPECT_EQ(WindowFor({100, 50}, bound, false), kMinimumWindow);
    EXPECT_EQ(WindowFor({100, 50}, bound, true), kMinimumWindow) << "1:1 changes nothing";
    EXPECT_EQ(WindowFor({1600, 1000}, bound, false), (Size{800, 500}));
    // At 1:1 each side is cut to the display by itself, so the window is 800 x 300. Fitting the
    // same picture would give 800 x 150.
    EXPECT_EQ(WindowFor({1600, 300}, bound, true), (Size{800, 300}));
}

TEST(PlanLayout, KeepsTheShapeInAnyWindowCentredOrScrolled) {
    struct Case {
        Size picture, screen;
        double zoom;
        Point offset;
        Size shown;
        Point at, keptOffset;
        bool scrollable;
    };
    // A fitted 1600 x 1000 picture in a 300 x 700 window has the scale 0.1875, so it is 300 x 188
    // and starts (700 - 188) / 2 = 256 down. Each side's offset runs from 0 to the shown size less
    // the window's: 1600 in 800 allows 0 to 800, so 900 becomes 800. A side that fits has the
    // offset 0 and is centred. The picture is scrollable as soon as one side is larger than the
    // window.
    for (const Case& c : {
             // Fitted: never enlarged, centred, the shape kept in a window of any shape.
             Case{{100, 50}, {160, 120}, kFit, {}, {100, 50}, {30, 35}, {}, false},
             Case{{1600, 1000}, {800, 600}, kFit, {}, {800, 500}, {0, 50}, {}, false},
             Case{{1600, 1000}, {300, 700}, kFit, {}, {300, 188}, {0, 256}, {}, false},
             Case{{1600, 1000}, {1000, 200}, kFit, {5, 5}, {320, 200}, {340, 0}, {}, false},
             // 1:1 and zoomed: larger than the window along a side, the offset kept inside.
             Case{{1600, 300}, {800, 300}, 1.0, {700, 50}, {1600, 300}, {0, 0}, {700, 0}, true},
             Case{{1600, 300}, {800, 300}, 1.0, {900, 0}, {1600, 300}, {0, 0}, {800, 0}, true},
             Case{{200, 100}, {300, 300}, 2.0, {-5, 40}, {400, 200}, {0, 50}, {0, 0}, true},
             Case{{1000, 1000}, {300, 300}, 0.25, {}, {250, 250}, {25, 25}, {}, false},
         }) {
        const Layout layout = PlanLayout(c.picture, c.screen, c.zoom, c.offset);
        EXPECT_EQ(layout.shown, c.shown) << c.screen.width << "x" << c.screen.height;
        EXPECT_EQ(layout.at, c.at) << c.screen.width << "x" << c.screen.height;
        EXPECT_EQ(layout.offset, c.keptOffset) << c.screen.width << "x" << c.screen.height;
        EXPECT_EQ(layout.scrollable, c.scrollable) << c.screen.width << "x" << c.screen.height;
        EXPECT_EQ(layout.screen, c.screen);
    }
    // Scroll adds the movement to the offset and then holds each side within the layout's range.
    // Here x ends at 1600 - 800 = 800, and y stays 0 because the height fits exactly.
    const Layout actual = PlanLayout({1600, 300}, {800, 300}, 1.0, {});
    EXPECT_EQ(Scroll({0, 0}, 700, 50, actual), (Point{700, 0}));
    EXPECT_EQ(Scroll({700, 0}, 700, 0, actual), (Point{800, 0}));
    EXPECT_EQ(Scroll({10, 0}, -100, -100, actual), (Point{0, 0}));

    // A screen wider than tall scrolls each way within its own side: a picture of
    // 1000 × 2000 in 800 × 600 stops 1400 down, 200 across.
    const Layout tall = PlanLayout({1000, 2000}, {800, 600}, 1.0, {});
    EXPECT_EQ(Scroll({0, 0}, 0, 5000, tall), (Point{0, 1400}));
    EXPECT_EQ(Scroll({0, 1300}, 5000, 90, tall), (Point{200, 1390}));
    // A step past the end leaves the offset where it was.
    EXPECT_EQ(Scroll({200, 1400}, 0, 1, tall), (Point{200, 1400}));
}

TEST(Zoom, StepsLandOnOneAndKeepThePointUnderTheAnchor) {
    // One step multiplies or divides by 1.25, so two steps out give 1 / 1.5625 = 0.64.
    EXPECT_DOUBLE_EQ(ZoomStep(1.0, 1), 1.25);
    EXPECT_DOUBLE_EQ(ZoomStep(1.0, -2), 0.64);
    EXPECT_DOUBLE_EQ(ZoomStep(0.9, 1), 1.0) << "passing 1 stops there";
    // Without the stop, 1.2 / 1.25 would give 0.96 and step over the 1:1 size, as 0.9 * 1.25 =
    // 1.125 would on the way in.
    EXPECT_DOUBLE_EQ(ZoomStep(1.2, -1), 1.0);
    // Three steps from 30 would give about 58.6; the zoom is held at its upper limit of 32.
    EXPECT_DOUBLE_EQ(ZoomStep(30.0, 3), 32.0);
    // The picture pixel under the pointer stays under it: (150, 50) of a 400 x 200
    // picture shown 1:1 from (100, 0) is at screen (50, 50); at 2:1 it is pixel
    // (300, 100) of the shown picture, which must again be at (50, 50).
    const Size picture{400, 200};
    const Layout from = PlanLayout(picture, {200, 200}, 1.0, {100, 0});
    // The new offset is the anchor's place in the enlarged picture less its place on the screen:
    // (300, 100) - (50, 50) = (250, 50).
    const Layout to = ZoomAround(picture, from, 2.0, {50, 50});
    EXPECT_EQ(to.offset, (Point{250, 50}));
    // Near an edge the offset stops at the picture's edge.
    EXPECT_EQ(ZoomAround(picture, from, 2.0, {0, 0}).offset, (Point{200, 0}));
    // Zooming out of a scrolled picture until it fits centres it again.
    EXPECT_EQ(ZoomAround(picture, to, 0.25, {50, 50}).at, (Point{50, 75}));
}

TEST(Rotate, QuarterTurnsMoveTheCorners) {
    // 3 x 2: pixels numbered by their first byte, row by row.
    PixelBlock picture{3, 2, {}};
    // The rows are 0 1 2 and 3 4 5, so the order of the first bytes after a turn shows where each
    // pixel went.
    for (uint8_t i = 0; i < 6; ++i) picture.bytes.insert(picture.bytes.end(), {i, 0, 0, 255});
    const auto firsts = [](const PixelBlock& block) {
        std::vector<int> out;
        for (std::size_t i = 0; i < block.bytes.size(); i += 4) out.push_back(block.bytes[i]);
        return out;
    };
    // A clockwise turn reads each column from the bottom up and makes it a row: 3 0, then 4 1,
    // then 5 2. Width and height change places, so 3 x 2 becomes 2 x 3.
    const PixelBlock clockwise = RotateQuarters(picture.View(), 1);
    EXPECT_EQ((Size{clockwise.width, clockwise.height}), (Size{2, 3}));
    EXPECT_EQ(firsts(clockwise), (std::vector<int>{3, 0, 4, 1, 5, 2}));
    EXPECT_EQ(firsts(RotateQuarters(picture.View(), 2)), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    // A negative count turns anticlockwise: the rightmost column, read downwards, becomes the
    // first row, 2 5.
    EXPECT_EQ(firsts(RotateQuarters(picture.View(), -1)), (std::vector<int>{2, 5, 1, 4, 0, 3}));
    // Four quarters are a full turn, so the count works modulo 4.
    EXPECT_EQ(firsts(RotateQuarters(picture.View(), 4)), firsts(picture));
}

TEST(RenderView, CentredOnBlackScrolledOrEnlargedByTheNearestPixel) {
    // 2 x 2 opaque: red, green / blue, white.
    const PixelBlock picture{
        2, 2, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}};
    // Lays the 2 x 2 picture out for the given screen and draws it into a buffer of the screen's
    // size, with rows packed at 4 bytes a pixel. The layout must be planned for the same screen
    // size as the buffer, since it decides which pixels are written.
    const auto render = [&](Size screen, double zoom, Point offset) {
        std::vector<uint8_t> dest(std::size_t(screen.width) * screen.height * 4, 0);
        RenderView(picture.View(), {}, PlanLayout({2, 2}, screen, zoom, offset), dest.data(),
                   screen.width * 4);
        return dest;
    };
    const auto pixel = [](const std::vector<uint8_t>& dest, int32_t width, int32_t x, int32_t y) {
        // Only blue, green and red are compared; the alpha byte of the drawn view is left out.
        const uint8_t* p = &dest[(std::size_t(y) * width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> black{0, 0, 0}, red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0};
    // Fitting never enlarges, so the picture stays 2 x 2 and starts at (1, 1) in the 4 x 4 screen.
    // Its red corner is at (1, 1), its white one at (2, 2), and the rest is border.
    const std::vector<uint8_t> centred = render({4, 4}, kFit, {});
    EXPECT_EQ(pixel(centred, 4, 0, 0), black);
    EXPECT_EQ(pixel(centred, 4, 1, 1), red);
    EXPECT_EQ(pixel(centred, 4, 2, 2), (std::vector<int>{255, 255, 255}));
    // 3:1 in a 3 x 3 window scrolled by (3, 0): the green pixel fills it.
    const std::vector<uint8_t> enlarged = render({3, 3}, 3.0, {3, 0});
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(pixel(enlarged, 3, x, y), green) << x << "," << y;
    // 2:1 in a 2 x 2 window from (0, 2): the blue pixel.
    EXPECT_EQ(pixel(render({2, 2}, 2.0, {0, 2}), 2, 1, 1), blue);
}

TEST(PictureCache, LoadsNeighboursAheadAndHoldsAtMostThree) {
    // The cache loads ahead in the background, so the loader and the deleter can run on another
    // thread than the test; this mutex guards the counts and the list. All of them are declared
    // before the cache, and so outlive it, because the callbacks hold references to them.
    std::mutex lock;
    int32_t live = 0, most = 0;
    std::vector<int32_t> loads;
    PictureCache cache(10, [&](int32_t index) {
        const std::lock_guard<std::mutex> guard(lock);
        loads.push_back(index);
        // The count rises with each load and falls in the deleter, so it is the number of results
        // in existence. The peak is taken in the same locked step, so no short-lived maximum is
        // missed.
        most = std::max(most, ++live);
        // The index as status text lets the test see which picture Get returned without decoding a
        // real one.
        return LoadedPicture(new LoadResult{std::nullopt, std::to_string(index)},
                             [&](const LoadResult* result) {
                                 const std::lock_guard<std::mutex> inner(lock);
                                 --live;
                                 delete result;
                             });
    });
    // Waits until the index has been loaded at least once, for about 5 seconds at most (500 tries
    // of 10 ms), so that a load that never comes fails the test instead of hanging it.
    const auto loaded = [&](int32_t index) {
        for (int tries = 0; tries < 500; ++tries) {
            {
                // The inner block frees the lock before the sleep; held through it, the lock would
                // keep the loader from recording the load being waited for.
                const std::lock_guard<std::mutex> guard(lock);
                if (std::count(loads.begin(), loads.end(), index) > 0) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    for (int32_t index = 0; index < 10; ++index) {
        EXPECT_EQ(cache.Get(index, 1)->status, std::to_string(index));
        // Waiting for the neighbour before moving on makes the next Get find it already loaded,
        // which is what makes the load order checked at the end certain. Index 9 is the last and
        // has no next one.
        if (index + 1 < 10) {
            EXPECT_TRUE(loaded(index + 1)) << "the next one is loaded ahead";
        }
    }
    EXPECT_EQ(cache.Get(3, -1)->status, "3");  // a jump back
    EXPECT_TRUE(loaded(2));
    // A load ahead may still be running, so the final reads need the lock too. The guard is
    // declared after the cache and is therefore destroyed first. The mutex is free again when the
    // cache releases its pictures, whose deleter locks it.
    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_LE(most, PictureCache::kHeld + 1) << "three held, and the one returned last";
    EXPECT_LE(live, PictureCache::kHeld);
    // Stepping forward found each picture loaded ahead: each index loaded once,
    // until the jump back.
    EXPECT_EQ(std::vector<int32_t>(loads.begin(), loads.begin() + 10),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Compose, OpaqueKeptTransparentOverTheCheckerboard) {
    // Opaque magenta stays (the viewer draws opaque), clear shows the squares,
    // half alpha blends.
    PixelBlock picture{kCheckerSquare + 1, 1, std::vector<uint8_t>((kCheckerSquare + 1) * 4, 0)};
    // One row, one pixel longer than a checker square: pixel 0 is opaque, pixel 1 half
    // transparent, and the others stay clear, the last of them in the next square.
    const uint8_t magenta[4] = {255, 0, 255, 255};
    std::copy(magenta, magenta + 4, picture.bytes.begin());
    const uint8_t half[4] = {0, 0, 255, 128};
    std::copy(half, half + 4, picture.bytes.begin() + 4);
    // Filled with 7 so that a byte the composer leaves unwritten differs from the values expected
    // below.
    std::vector<uint8_t> out(picture.bytes.size(), 7);
    ComposeOverCheckerboard(picture.View(), out.data(), picture.width * 4);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4),
              (std::vector<uint8_t>{255, 0, 255, 255}));
    // Alpha 128 leaves the background a weight of 255 - 128 = 127, and adding 127 before dividing
    // by 255 rounds to the nearest level. Blue and green are 0 in the picture, so only the light
    // square adds to them; red also gets 255 * 128.
    const uint8_t blended = static_cast<uint8_t>((kCheckerLight * 127 + 127) / 255);
    const uint8_t red = static_cast<uint8_t>((255 * 128 + kCheckerLight * 127 + 127) / 255);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 8),
              (std::vector<uint8_t>{blended, blended, red, 255}));
    // Byte 8 starts pixel 2, a clear pixel still in the first, light square.
    EXPECT_EQ(out[8], kCheckerLight);
    EXPECT_EQ(out[kCheckerSquare * 4], kCheckerDark) << "the next square";
    // The squares alternate along both axes: one square down is dark, and one across and one down
    // is light again.
    EXPECT_EQ(CheckerLevel(0, kCheckerSquare), kCheckerDark);
    EXPECT_EQ(CheckerLevel(kCheckerSquare, kCheckerSquare), kCheckerLight);
}

TEST(Keys, TurnZoomRotateScrollPauseAndQuit) {
    // The first field says that the picture can be scrolled, the second that it is an animation;
    // plain has neither.
    const KeyContext plain{};
    const KeyContext scrolling{true, false};
    const KeyContext animating{false, true};
    struct Case {
        int32_t key;
        KeyContext context;
        Command command;
    };
    // The context changes only some keys. While scrolling, the arrows move the view, but space and
    // the page keys still change pictures. With an animation, space pauses it and the right arrow
    // still goes on. Up does nothing when there is nothing to scroll. Code 127 is ASCII DEL, which
    // many terminals send for Backspace.
    for (const Case& c : {Case{kKeyRight, plain, Command::Next},
                          Case{' ', plain, Command::Next},
                          Case{kKeyPageDown, plain, Command::Next},
                          Case{kKeyLeft, plain, Command::Previous},
                          Case{kKeyBackspace, plain, Command::Previous},
                          Case{127, plain, Command::Previous},
                          Case{kKeyPageUp, plain, Command::Previous},
                          Case{kKeyHome, plain, Command::First},
                          Case{kKeyEnd, plain, Command::Last},
                          Case{kKeyEscape, plain, Command::Quit},
                          Case{'q', plain, Command::Quit},
                          Case{kKeyClose, plain, Command::Quit},
                          Case{'1', plain, Command::ToggleActualSize},
                          Case{'0', plain, Command::Fit},
                          Case{'+', plain, Command::ZoomIn},
                          Case{'=', plain, Command::ZoomIn},
                          Case{'-', plain, Command::ZoomOut},
                          Case{kKeyPadPlus, plain, Command::ZoomIn},
                          Case{kKeyPadMinus, plain, Command::ZoomOut},
                          Case{'f', plain, Command::ToggleFullscreen},
                          Case{kKeyF11, plain, Command::ToggleFullscreen},
                          Case{'r', plain, Command::RotateClockwise},
                          Case{'R', plain, Command::RotateAnticlockwise},
                          Case{kKeyUp, plain, Command::None},
                          Case{'x', plain, Command::None},
                          Case{kKeyRight, scrolling, Command::ScrollRight},
                          Case{kKeyLeft, scrolling, Command::ScrollLeft},
                          Case{kKeyUp, scrolling, Command::ScrollUp},
                          Case{kKeyDown, scrolling, Command::ScrollDown},
                          Case{' ', scrolling, Command::Next},
                          Case{kKeyPageUp, scrolling, Command::Previous},
                          Case{' ', animating, Command::TogglePause},
                          Case{kKeyRight, animating, Command::Next}}) {
        EXPECT_EQ(CommandForKey(c.key, c.context), c.command) << "key " << c.key;
    }
}

TEST(Navigation, SeekSkipsFailedPicturesAndStopsAtTheEnds) {
    const std::vector<bool> failed = {false, true, true, false, true};
    // The search goes on in the given direction past each failed picture: from 1 it passes 1 and 2
    // and ends at 3.
    EXPECT_EQ(Seek(failed, 1, 1), 3);
    // Index 4 has failed and is the last. The search doesn't wrap round to 0 but reports that
    // there is nothing to show.
    EXPECT_EQ(Seek(failed, 4, 1), std::nullopt);
    EXPECT_EQ(Seek(failed, 2, -1), 0);
    EXPECT_EQ(Seek(failed, 4, -1), 3);
    // A start outside the list, as after stepping back from the first picture, gives no result and
    // must not be used as an index. The same holds for index 0 of an empty list.
    EXPECT_EQ(Seek(failed, -1, -1), std::nullopt);
    EXPECT_EQ(Seek({}, 0, 1), std::nullopt);
}

TEST(Options, EmbeddedFilesHelpVersionAndUsageErrors) {
    using Action = Options::Action;
    // Puts a program name in front, as argv has one, so the cases list only the real arguments.
    const auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "viewer");
        return ParseOptions(static_cast<int>(args.size()), args.data());
    };
    EXPECT_EQ(parse({}).action, Action::ShowEmbedded);
    // A single "-" counts as a path. "--" ends the options and is not kept itself, so "--b.png"
    // after it is taken as a file name.
    const Options files = parse({"a.png", "-", "--", "--b.png"});
    EXPECT_EQ(files.action, Action::ShowFiles);
    EXPECT_EQ(files.paths, (std::vector<std::string>{"a.png", "-", "--b.png"}));
    // Help is found even after a path and takes the place of showing the files.
    EXPECT_EQ(parse({"a.png", "--help"}).action, Action::Help);
    EXPECT_EQ(parse({"-h"}).action, Action::Help);
    EXPECT_EQ(parse({"--version"}).action, Action::Version);
    const Options unknown = parse({"a.png", "--fast"});
    EXPECT_EQ(unknown.action, Action::UsageError);
    // The message must name the argument that was not understood.
    EXPECT_NE(unknown.problem.find("--fast"), std::string::npos);
    // "--" with no path after it is an error, unlike an empty command line, which shows the
    // embedded pictures.
    EXPECT_EQ(parse({"--"}).action, Action::UsageError);
}

}  // namespace
