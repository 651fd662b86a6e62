#include "imagelib/core/orient_pixels.h"

#include <algorithm>
#include <cstring>

#include "imagelib/core/image_block.h"
#include "imagelib/core/run_on_threads.h"

namespace imagelib {
namespace {

// D(x, y) = S(u, v): without transposing u = x, v = y (each mirrored when its flip
// is set: u = W - 1 - x); transposing, u comes from y and v from x.
struct Mapping {
    bool transpose, flipX, flipY;
};
constexpr Mapping kMappings[9] = {
    {false, false, false}, {false, false, false}, {false, true, false},
    {false, true, true},   {false, false, true},  {true, false, false},
    {true, false, true},   {true, true, true},    {true, true, false},
};

// Where the upright pixel (x, y) of a stored w × h picture comes from.
struct Point {
    int32_t x, y;
};
Point Source(const Mapping& m, int32_t w, int32_t h, int32_t x, int32_t y) {
    const int32_t u = m.transpose ? y : x, v = m.transpose ? x : y;
    return {m.flipX ? w - 1 - u : u, m.flipY ? h - 1 - v : v};
}

// A 3 × 2 picture of distinct values turned by `orientation`: the eight give
// eight different results, so the outcome names the orientation.
struct Probe {
    int32_t w = 3, h = 2;
    int32_t cells[6] = {0, 1, 2, 3, 4, 5};
};
Probe Turn(const Probe& in, int32_t orientation) {
    const Mapping& m = kMappings[ValidOrientation(orientation)];
    Probe out;
    out.w = m.transpose ? in.h : in.w;
    out.h = m.transpose ? in.w : in.h;
    for (int32_t y = 0; y < out.h; ++y)
        for (int32_t x = 0; x < out.w; ++x) {
            const Point s = Source(m, in.w, in.h, x, y);
            out.cells[y * out.w + x] = in.cells[s.y * in.w + s.x];
        }
    return out;
}
bool Same(const Probe& a, const Probe& b) {
    return a.w == b.w && std::equal(a.cells, a.cells + 6, b.cells);
}

void SwapPixels(uint8_t* a, uint8_t* b) {
    uint32_t pa, pb;
    std::memcpy(&pa, a, 4);
    std::memcpy(&pb, b, 4);
    std::memcpy(a, &pb, 4);
    std::memcpy(b, &pa, 4);
}

void MirrorRow(uint8_t* row, int32_t width) {
    for (int32_t x = 0, r = width - 1; x < r; ++x, --r) SwapPixels(row + 4 * x, row + 4 * r);
}

// 2, 3 and 4: rows mirrored and / or exchanged top with bottom.
void FlipInPlace(ImageHeader* image, bool flipX, bool flipY) {
    uint8_t* pixels = ImagePixels(image);
    const int32_t w = image->width, h = image->height, pitch = image->pitch;
    if (flipY) {
        for (int32_t y = 0, r = h - 1; y < r; ++y, --r) {
            uint8_t* top = pixels + std::ptrdiff_t(y) * pitch;
            uint8_t* bottom = pixels + std::ptrdiff_t(r) * pitch;
            for (int32_t x = 0; x < w; ++x) SwapPixels(top + 4 * x, bottom + 4 * x);
        }
    }
    if (flipX)
        for (int32_t y = 0; y < h; ++y) MirrorRow(pixels + std::ptrdiff_t(y) * pitch, w);
}

// 5 to 8: the upright picture in tiles of 32 × 32, so that both pictures' rows
// stay in the cache while a tile is copied; bands of tile rows on several threads
// for a large picture (the copy is bound by memory, and by first touching the new
// block's pages).
void Transpose(const ImageHeader* from, ImageHeader* to, const Mapping& m) {
    constexpr int32_t kTile = 32;
    const uint8_t* source = ImagePixels(from);
    uint8_t* dest = ImagePixels(to);
    const int32_t w = from->width, h = from->height;
    const std::ptrdiff_t step = m.flipY ? -std::ptrdiff_t(from->pitch) : from->pitch;
    const int32_t bands = (to->height + kTile - 1) / kTile;
    const std::size_t threads =
        ThreadsFor(std::size_t(to->pitch) * std::size_t(to->height), std::size_t{2} << 20, 16);
    RunOnThreads(threads, [&](std::size_t task) {
        const int32_t firstBand = int32_t(int64_t(bands) * int64_t(task) / int64_t(threads));
        const int32_t endBand = int32_t(int64_t(bands) * int64_t(task + 1) / int64_t(threads));
        for (int32_t ty = firstBand * kTile; ty < endBand * kTile && ty < to->height; ty += kTile)
            for (int32_t tx = 0; tx < to->width; tx += kTile) {
                const int32_t yEnd = std::min(ty + kTile, to->height);
                const int32_t xEnd = std::min(tx + kTile, to->width);
                for (int32_t y = ty; y < yEnd; ++y) {
                    // Along an upright row the source goes down (or up) a column.
                    const Point s = Source(m, w, h, tx, y);
                    const uint8_t* in = source + std::ptrdiff_t(s.y) * from->pitch + 4 * s.x;
                    uint8_t* out = dest + std::ptrdiff_t(y) * to->pitch + 4 * tx;
                    for (int32_t x = tx; x < xEnd; ++x, in += step, out += 4)
                        std::memcpy(out, in, 4);
                }
            }
    });
}

}  // namespace

int32_t ComposeOrientations(int32_t first, int32_t second) {
    const Probe goal = Turn(Turn(Probe{}, first), second);
    for (int32_t o = 1; o <= 8; ++o)
        if (Same(Turn(Probe{}, o), goal)) return o;
    return 1;  // not reached: the eight form a group
}

int32_t InvertOrientation(int32_t orientation) {
    for (int32_t o = 1; o <= 8; ++o)
        if (ComposeOrientations(orientation, o) == 1) return o;
    return 1;
}

bool OrientImage(ImageHeader*& image, int32_t orientation) {
    const Mapping& m = kMappings[ValidOrientation(orientation)];
    if (!m.transpose) {
        FlipInPlace(image, m.flipX, m.flipY);
        return true;
    }
    ImageHeader* upright = AllocateImageBlock(image->height, image->width, 4);
    if (upright == nullptr) return false;
    Transpose(image, upright, m);
    ReleaseImageBlock(image);
    image = upright;
    return true;
}

}  // namespace imagelib
