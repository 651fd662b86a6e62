#include "imagelib/core/orient_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IMAGELIB_X86 1
#else
#define IMAGELIB_X86 0
#endif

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

// A band's pixels in a rectangle of the upright picture: dest rows [y0, y1),
// columns [x0, x1); each upright row's pixels come `step` bytes apart in the band.
struct BandCopy {
    const StoredRows& band;
    const Mapping& m;
    int32_t width, height;  // the stored picture's
    ImageHeader* upright;

    // The band's pixel that lands on upright (x, y).
    const uint8_t* From(int32_t x, int32_t y) const {
        const Point s = Source(m, width, height, x, y);
        return band.rows + std::ptrdiff_t(s.y - band.first) * band.pitch + 4 * std::ptrdiff_t(s.x);
    }
    uint8_t* To(int32_t x, int32_t y) const {
        return ImagePixels(upright) + std::ptrdiff_t(y) * upright->pitch + 4 * std::ptrdiff_t(x);
    }
    std::ptrdiff_t Step() const {
        if (m.transpose) return m.flipY ? -band.pitch : band.pitch;
        return m.flipX ? -4 : 4;
    }
    void Plain(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
        const std::ptrdiff_t step = Step();
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* in = From(x0, y);
            uint8_t* out = To(x0, y);
            if (step == 4) {
                std::memcpy(out, in, std::size_t(x1 - x0) * 4);
                continue;
            }
            for (int32_t x = x0; x < x1; ++x, in += step, out += 4) std::memcpy(out, in, 4);
        }
    }
};

#if IMAGELIB_X86
// 8 × 8 pixels transposed: row i of `in` becomes column i of `out`.
__attribute__((target("avx2"))) void Transpose8(__m256i r[8]) {
    __m256i t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    __m256i u[8];
    for (int i = 0; i < 8; i += 4)
        for (int j = 0; j < 2; ++j) {
            u[i + j] = _mm256_unpacklo_epi64(t[i + j], t[i + 2 + j]);
            u[i + 2 + j] = _mm256_unpackhi_epi64(t[i + j], t[i + 2 + j]);
        }
    // Each u holds two columns of four rows (u[0]: columns 0 and 4 of rows 0-3,
    // u[1]: 2 and 6, u[2]: 1 and 5, u[3]: 3 and 7; u[4..7] rows 4-7): halves joined.
    const int order[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) {
        r[order[k]] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x20);
        r[order[k] + 4] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x31);
    }
}

// Eight band rows' pixels at upright column x (in the order the upright row takes
// them) as eight upright rows of 8 pixels.
__attribute__((target("avx2"))) void LoadBlock(const BandCopy& c, int32_t x, int32_t y,
                                               __m256i r[8]) {
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.From(x + i, y)));
    Transpose8(r);
}

// Bytes into an upright row: its whole cache lines written past the cache (no
// read of each line first: the row is new), the parts of lines at its ends as usual.
__attribute__((target("avx2"))) void WriteRow(uint8_t* out, const uint8_t* in, std::size_t bytes) {
    const std::size_t head = std::min(bytes, (64 - reinterpret_cast<uintptr_t>(out) % 64) % 64);
    std::memcpy(out, in, head);
    std::size_t at = head;
    for (; at + 64 <= bytes; at += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + at), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + at + 32), b);
    }
    std::memcpy(out + at, in + at, bytes - at);
}

// The transposing orientations in blocks of 8 × 8: for eight upright rows at a
// time, every block of the band transposed into a small buffer (in the first-level
// cache), then each row's part written out whole. Mirrored rows go to the block's
// rows in reverse.
__attribute__((target("avx2"))) void TransposeBlocks(const BandCopy& c, int32_t x0, int32_t x1) {
    constexpr int32_t kMostColumns = 256;
    alignas(32) uint8_t staged[8][kMostColumns * 4];
    const int32_t rows = c.upright->height;
    int32_t y = 0;
    for (; y + 8 <= rows; y += 8) {
        // Upright rows y .. y + 7 read stored columns in one direction or the other.
        const int32_t first = c.m.flipX ? y + 7 : y;
        for (int32_t from = x0; from < x1; from += kMostColumns) {
            const int32_t to = std::min(x1, from + kMostColumns);
            int32_t x = from;
            for (; x + 8 <= to; x += 8) {
                __m256i r[8];
                LoadBlock(c, x, first, r);
                for (int k = 0; k < 8; ++k)
                    _mm256_store_si256(reinterpret_cast<__m256i*>(&staged[k][4 * (x - from)]),
                                       r[k]);
            }
            for (int k = 0; k < 8; ++k) {
                const int32_t upright = c.m.flipX ? y + 7 - k : y + k;
                WriteRow(c.To(from, upright), staged[k], std::size_t(x - from) * 4);
            }
            c.Plain(x, to, y, y + 8);
        }
    }
    c.Plain(x0, x1, y, rows);
    _mm_sfence();  // the streamed rows seen before the picture is handed on
}

// The orientations that keep rows rows: each upright row written past the cache,
// a mirrored one reversed eight pixels at a time through a small buffer first.
__attribute__((target("avx2"))) void CopyRows(const BandCopy& c, int32_t y0, int32_t y1) {
    constexpr int32_t kChunk = 256;
    alignas(32) uint8_t staged[kChunk * 4];
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int32_t y = y0; y < y1; ++y) {
        if (!c.m.flipX) {
            WriteRow(c.To(0, y), c.From(0, y), std::size_t(c.width) * 4);
            continue;
        }
        for (int32_t x = 0; x < c.width; x += kChunk) {
            const int32_t count = std::min(kChunk, c.width - x);
            int32_t i = 0;
            // Upright x + i comes from stored width - 1 - x - i: eight pixels end there.
            for (; i + 8 <= count; i += 8) {
                const uint8_t* in = c.From(x + i + 7, y);
                const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
                _mm256_store_si256(reinterpret_cast<__m256i*>(staged + 4 * i),
                                   _mm256_permutevar8x32_epi32(pixels, reverse));
            }
            for (; i < count; ++i) std::memcpy(staged + 4 * i, c.From(x + i, y), 4);
            WriteRow(c.To(x, y), staged, std::size_t(count) * 4);
        }
    }
    _mm_sfence();
}

bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

}  // namespace

void PlaceRowsUpright(const StoredRows& band, int32_t width, int32_t height, int32_t orientation,
                      ImageHeader* upright) {
    const Mapping& m = kMappings[ValidOrientation(orientation)];
    const BandCopy copy{band, m, width, height, upright};
    const int32_t from = band.first, to = band.first + band.count;
    if (!m.transpose) {  // the band's rows are upright rows, in this order or the reverse
        const int32_t y0 = m.flipY ? height - to : from;
#if IMAGELIB_X86
        if (HasAvx2()) {
            CopyRows(copy, y0, y0 + band.count);
            return;
        }
#endif
        copy.Plain(0, width, y0, y0 + band.count);
        return;
    }
    // Stored rows become upright columns.
    const int32_t x0 = m.flipY ? height - to : from;
#if IMAGELIB_X86
    if (HasAvx2()) {
        TransposeBlocks(copy, x0, x0 + band.count);
        return;
    }
#endif
    copy.Plain(x0, x0 + band.count, 0, upright->height);
}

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
