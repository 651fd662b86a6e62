#include "imagelib/encode/colour_quantiser.h"

#include <algorithm>
#include <cstring>

#include "imagelib/core/allocator.h"

namespace imagelib::encode {
namespace {

constexpr int kBits = 5;
constexpr int kSide = 1 << kBits;
constexpr int kBins = kSide * kSide * kSide;

int BinOf(int r, int g, int b) {
    return (r >> 3) << (2 * kBits) | (g >> 3) << kBits | (b >> 3);
}

bool Opaque(const uint8_t* pixel) {
    return pixel[3] >= 128;
}

struct Box {
    int lo[3], hi[3];  // bin coordinates, inclusive
    uint64_t count;
    uint64_t score;  // which box splits next
};

}  // namespace

struct ColourQuantiser::Bin {
    uint32_t count;
    uint64_t sum[3];
};

ColourQuantiser::ColourQuantiser()
    : bins_(static_cast<Bin*>(Allocate(sizeof(Bin) * kBins))),
      nearest_(static_cast<int16_t*>(Allocate(sizeof(int16_t) * kBins))) {
    if (nearest_ == nullptr) {
        Release(bins_);
        bins_ = nullptr;
    }
}

ColourQuantiser::~ColourQuantiser() {
    Release(bins_);
    Release(nearest_);
    Release(errors_);
}

void ColourQuantiser::Quantise(const RgbaRows& rows, bool dither, Palette& palette,
                               uint8_t* indices) {
    palette = Palette{};
    if (ExactPalette(rows, palette, indices)) return;
    bool transparent = false;
    for (int32_t y = 0; y < rows.height && !transparent; ++y)
        for (int32_t x = 0; x < rows.width && !transparent; ++x)
            transparent = !Opaque(rows.pixels + std::size_t(y) * rows.pitch + x * 4);
    MedianCut(rows, transparent ? 255 : 256, palette);
    Refine(rows, palette);
    if (transparent) palette.transparent = palette.count++;
    std::fill(nearest_, nearest_ + kBins, int16_t(-1));
    Map(rows, palette, dither, indices);
}

// A picture of at most 256 colours (and transparency) keeps them exactly.
bool ColourQuantiser::ExactPalette(const RgbaRows& rows, Palette& palette, uint8_t* indices) {
    constexpr int kSlots = 1024;
    uint32_t keys[kSlots];
    int16_t values[kSlots];
    std::fill(values, values + kSlots, int16_t(-1));
    int32_t colours = 0;
    bool transparent = false;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* pixel = rows.pixels + std::size_t(y) * rows.pitch;
        for (int32_t x = 0; x < rows.width; ++x, pixel += 4) {
            if (!Opaque(pixel)) {
                transparent = true;
                continue;
            }
            const uint32_t key = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
            uint32_t slot = (key * 2654435761u) >> 22;
            while (values[slot] >= 0 && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
            if (values[slot] >= 0) continue;
            if (colours + (transparent ? 1 : 0) >= 256) return false;
            keys[slot] = key;
            values[slot] = int16_t(colours);
            std::memcpy(palette.rgb[colours++], pixel, 3);
        }
    }
    if (colours + (transparent ? 1 : 0) > 256) return false;
    palette.count = colours;
    if (transparent) palette.transparent = palette.count++;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* pixel = rows.pixels + std::size_t(y) * rows.pitch;
        for (int32_t x = 0; x < rows.width; ++x, pixel += 4) {
            if (!Opaque(pixel)) {
                *indices++ = uint8_t(palette.transparent);
                continue;
            }
            const uint32_t key = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
            uint32_t slot = (key * 2654435761u) >> 22;
            while (keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
            *indices++ = uint8_t(values[slot]);
        }
    }
    return true;
}

void ColourQuantiser::MedianCut(const RgbaRows& rows, int32_t colours, Palette& palette) {
    std::memset(bins_, 0, sizeof(Bin) * kBins);
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* pixel = rows.pixels + std::size_t(y) * rows.pitch;
        for (int32_t x = 0; x < rows.width; ++x, pixel += 4) {
            if (!Opaque(pixel)) continue;
            Bin& bin = bins_[BinOf(pixel[0], pixel[1], pixel[2])];
            ++bin.count;
            for (int c = 0; c < 3; ++c) bin.sum[c] += pixel[c];
        }
    }
    auto at = [](const int p[3]) { return p[0] << (2 * kBits) | p[1] << kBits | p[2]; };
    // Shrinks a box to its filled bins and scores it: its pixels times its longest side.
    auto fit = [&](Box& box) {
        int lo[3] = {kSide, kSide, kSide}, hi[3] = {-1, -1, -1};
        box.count = 0;
        int p[3];
        for (p[0] = box.lo[0]; p[0] <= box.hi[0]; ++p[0])
            for (p[1] = box.lo[1]; p[1] <= box.hi[1]; ++p[1])
                for (p[2] = box.lo[2]; p[2] <= box.hi[2]; ++p[2]) {
                    const uint32_t count = bins_[at(p)].count;
                    if (count == 0) continue;
                    box.count += count;
                    for (int c = 0; c < 3; ++c)
                        lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
                }
        std::copy(lo, lo + 3, box.lo);
        std::copy(hi, hi + 3, box.hi);
        const int side = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        box.score = box.count > 1 ? box.count * uint64_t(side) : 0;
    };
    Box boxes[256];
    int32_t count = 1;
    boxes[0] = Box{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}, 0, 0};
    fit(boxes[0]);
    while (count < colours) {
        Box* widest = std::max_element(
            boxes, boxes + count, [](const Box& a, const Box& b) { return a.score < b.score; });
        if (widest->score == 0) break;
        Box& box = *widest;
        int axis = 0;
        for (int c = 1; c < 3; ++c)
            if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
        // The slice where half the box's pixels lie below.
        uint64_t slices[kSide] = {};
        int p[3];
        for (p[0] = box.lo[0]; p[0] <= box.hi[0]; ++p[0])
            for (p[1] = box.lo[1]; p[1] <= box.hi[1]; ++p[1])
                for (p[2] = box.lo[2]; p[2] <= box.hi[2]; ++p[2])
                    slices[p[axis]] += bins_[at(p)].count;
        uint64_t below = 0;
        int cut = box.lo[axis];
        for (; cut < box.hi[axis] - 1; ++cut) {
            below += slices[cut];
            if (below * 2 >= box.count) break;
        }
        Box upper = box;
        box.hi[axis] = cut;
        upper.lo[axis] = cut + 1;
        fit(box);
        fit(upper);
        boxes[count++] = upper;
    }
    palette.count = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint64_t sum[3] = {}, pixels = 0;
        int q[3];
        const Box& box = boxes[i];
        for (q[0] = box.lo[0]; q[0] <= box.hi[0]; ++q[0])
            for (q[1] = box.lo[1]; q[1] <= box.hi[1]; ++q[1])
                for (q[2] = box.lo[2]; q[2] <= box.hi[2]; ++q[2]) {
                    const Bin& bin = bins_[at(q)];
                    pixels += bin.count;
                    for (int c = 0; c < 3; ++c) sum[c] += bin.sum[c];
                }
        if (pixels == 0) continue;
        for (int c = 0; c < 3; ++c)
            palette.rgb[palette.count][c] = uint8_t((sum[c] + pixels / 2) / pixels);
        ++palette.count;
    }
    if (palette.count == 0) palette.count = 1;  // nothing opaque: one black entry
}

// One step of k-means over the histogram: each entry moves to the mean of the
// bins nearest to it.
void ColourQuantiser::Refine(const RgbaRows&, Palette& palette) {
    uint64_t sum[256][3] = {}, pixels[256] = {};
    std::fill(nearest_, nearest_ + kBins, int16_t(-1));
    for (int i = 0; i < kBins; ++i) {
        const Bin& bin = bins_[i];
        if (bin.count == 0) continue;
        const uint8_t entry = Nearest(palette, int(bin.sum[0] / bin.count),
                                      int(bin.sum[1] / bin.count), int(bin.sum[2] / bin.count));
        pixels[entry] += bin.count;
        for (int c = 0; c < 3; ++c) sum[entry][c] += bin.sum[c];
    }
    for (int32_t i = 0; i < palette.count; ++i)
        if (pixels[i] != 0)
            for (int c = 0; c < 3; ++c)
                palette.rgb[i][c] = uint8_t((sum[i][c] + pixels[i] / 2) / pixels[i]);
}

uint8_t ColourQuantiser::Nearest(const Palette& palette, int r, int g, int b) {
    int best = 0, bestDistance = 1 << 30;
    const int entries = palette.transparent >= 0 ? palette.transparent : palette.count;
    for (int i = 0; i < entries; ++i) {
        const int dr = r - palette.rgb[i][0], dg = g - palette.rgb[i][1],
                  db = b - palette.rgb[i][2];
        const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (distance < bestDistance) bestDistance = distance, best = i;
    }
    return uint8_t(best);
}

void ColourQuantiser::Map(const RgbaRows& rows, const Palette& palette, bool dither,
                          uint8_t* indices) {
    auto lookup = [&](int r, int g, int b) {
        int16_t& cached = nearest_[BinOf(r, g, b)];
        if (cached < 0) cached = Nearest(palette, (r & ~7) | 4, (g & ~7) | 4, (b & ~7) | 4);
        return uint8_t(cached);
    };
    if (dither && errorWidth_ < rows.width + 2) {
        Release(errors_);
        errors_ = static_cast<int32_t*>(Allocate(sizeof(int32_t) * 6 * (rows.width + 2)));
        errorWidth_ = errors_ != nullptr ? rows.width + 2 : 0;
    }
    dither = dither && errors_ != nullptr;
    if (dither) std::fill(errors_, errors_ + 6 * errorWidth_, 0);
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* pixel = rows.pixels + std::size_t(y) * rows.pitch;
        int32_t* here = errors_ + (y & 1) * 3 * errorWidth_;
        int32_t* next = errors_ + (~y & 1) * 3 * errorWidth_;
        if (dither) std::fill(next, next + 3 * errorWidth_, 0);
        for (int32_t x = 0; x < rows.width; ++x, pixel += 4) {
            if (!Opaque(pixel)) {
                *indices++ = uint8_t(palette.transparent);
                continue;
            }
            if (!dither) {
                *indices++ = lookup(pixel[0], pixel[1], pixel[2]);
                continue;
            }
            int value[3];
            for (int c = 0; c < 3; ++c)
                value[c] = std::clamp(pixel[c] + here[3 * (x + 1) + c] / 16, 0, 255);
            const uint8_t entry = lookup(value[0], value[1], value[2]);
            *indices++ = entry;
            for (int c = 0; c < 3; ++c) {
                const int error = value[c] - palette.rgb[entry][c];
                here[3 * (x + 2) + c] += error * 7;
                next[3 * x + c] += error * 3;
                next[3 * (x + 1) + c] += error * 5;
                next[3 * (x + 2) + c] += error;
            }
        }
    }
}

}  // namespace imagelib::encode
