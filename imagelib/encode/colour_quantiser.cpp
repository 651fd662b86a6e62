/*
 * Turns RGBA rows into a palette of at most 256 entries and one index a pixel. Quantise first
 * counts the distinct opaque colours in a hash table: if they fit the palette they become it
 * unchanged, up to 32768 are divided by CountedCut, and beyond that MedianCut and Refine work on a
 * coarse histogram. Map comes last, as it needs the finished palette, a cleared nearest_ and
 * countedValid_ set. The tables are kept from call to call, so calls on one object must not
 * overlap.
 */
#include "imagelib/encode/colour_quantiser.h"

#include <algorithm>
#include <cstring>

#include "imagelib/core/allocator.h"

namespace imagelib::encode {
namespace {

constexpr int kBits = 5;
constexpr int kSide = 1 << kBits;
constexpr int kBins = kSide * kSide * kSide;

// Keeps the top 5 bits of each channel: (203, 100, 7) becomes 25, 12, 0 and so bin 25 * 1024 + 12
// * 32 + 0 = 25984.
int BinOf(int r, int g, int b) {
    return (r >> 3) << (2 * kBits) | (g >> 3) << kBits | (b >> 3);
}

bool Opaque(const uint8_t* pixel) {
    return pixel[3] >= 128;
}

// A power of two, so that Slot can wrap with a mask. At most a quarter of the slots fill, which
// keeps probes short and guarantees a free slot to end them.
constexpr int32_t kSlots = 1 << 17;
constexpr int32_t kMostColours = kSlots / 4;  // beyond it, the histogram of bins

uint32_t KeyOf(const uint8_t* pixel) {
    return uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
}

struct Box {
    int lo[3], hi[3];  // bin coordinates, inclusive
    uint64_t count;
    uint64_t score;  // which box splits next
};

}  // namespace

// A slot of the hash table. It is in use only if its generation is the current one, so a new count
// need not clear the table.
struct ColourQuantiser::Counted {
    uint32_t key, count, generation;
    uint8_t entry;  // the nearest palette entry, once the palette is made
};

struct ColourQuantiser::Bin {
    uint32_t count;
    uint64_t sum[3];
};

ColourQuantiser::ColourQuantiser()
    : counted_(static_cast<Counted*>(AllocateZeroed(kSlots, sizeof(Counted)))),
      filled_(static_cast<uint32_t*>(Allocate(sizeof(uint32_t) * kMostColours))),
      bins_(static_cast<Bin*>(Allocate(sizeof(Bin) * kBins))),
      nearest_(static_cast<int16_t*>(Allocate(sizeof(int16_t) * kBins))) {
    // Any failed allocation leaves bins_ null, so that one pointer tells whether all four tables
    // exist.
    if (nearest_ == nullptr || counted_ == nullptr || filled_ == nullptr) {
        Release(bins_);
        bins_ = nullptr;
    }
}

ColourQuantiser::~ColourQuantiser() {
    Release(counted_);
    Release(filled_);
    Release(bins_);
    Release(nearest_);
    Release(errors_);
}

// indices must have room for width times height bytes, written without row padding. With reserve,
// a transparent entry is made even if no pixel needs it.
void ColourQuantiser::Quantise(const RgbaRows& rows, bool dither, Palette& palette,
                               uint8_t* indices, bool reserve) {
    palette = Palette{};
    bool transparent = false;
    const bool counted = CountColours(rows, transparent);
    transparent = transparent || reserve;
    const int32_t colours = transparent ? 255 : 256;
    if (counted && distinct_ <= colours) {
        // Few enough colours: each its own entry, exactly.
        for (int32_t i = 0; i < distinct_; ++i) {
            Counted& c = counted_[filled_[i]];
            c.entry = uint8_t(i);
            palette.rgb[i][0] = uint8_t(c.key >> 16);
            palette.rgb[i][1] = uint8_t(c.key >> 8);
            palette.rgb[i][2] = uint8_t(c.key);
        }
        // With no opaque pixel the palette still gets one entry, ahead of the transparent one.
        palette.count = std::max(distinct_, int32_t{1});
        // Each colour is matched exactly, so there is no error to spread.
        dither = false;
    } else if (counted) {
        CountedCut(colours, palette);
    } else {
        MedianCut(rows, colours, palette);
        Refine(rows, palette);
    }
    const int32_t opaque = palette.count;
    // The transparent entry goes last, so its index equals the number of opaque entries; Nearest
    // relies on that.
    if (transparent) palette.transparent = palette.count++;
    // The cached answers belong to an earlier palette, or to none, and must go before Map looks
    // anything up.
    std::fill(nearest_, nearest_ + kBins, int16_t(-1));
    // Only after CountedCut are there more colours than entries. Each is matched once here,
    // against the final palette, rather than once a pixel; exact palettes have their entries
    // already.
    if (counted && distinct_ > opaque)
        for (int32_t i = 0; i < distinct_; ++i) {
            Counted& c = counted_[filled_[i]];
            c.entry = Nearest(palette, int(c.key >> 16), int(c.key >> 8 & 255), int(c.key & 255));
        }
    countedValid_ = counted;
    Map(rows, palette, dither, indices);
}

// Finds the slot holding key or, failing that, the free slot where it would go; the caller tells
// them apart by the generation. The shift leaves the top 17 bits of the product, one value for
// each of the 131072 slots, and collisions step to the next slot.
int32_t ColourQuantiser::Slot(uint32_t key) const {
    uint32_t slot = (key * 2654435761u) >> 15;
    while (counted_[slot].generation == generation_ && counted_[slot].key != key)
        slot = (slot + 1) & (kSlots - 1);
    return int32_t(slot);
}

// Fills the table and lists the used slots in filled_, in order of first appearance. Returns false
// if there are more than kMostColours colours; the counts are then incomplete and must not be
// used.
bool ColourQuantiser::CountColours(const RgbaRows& rows, bool& transparent) {
    if (++generation_ == 0) {  // wrapped: every slot empty again
        std::memset(counted_, 0, sizeof(Counted) * kSlots);
        generation_ = 1;
    }
    distinct_ = 0;
    transparent = false;
    bool within = true;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* pixel = rows.pixels + std::size_t(y) * rows.pitch;
        for (int32_t x = 0; x < rows.width; ++x, pixel += 4) {
            if (!Opaque(pixel)) {
                transparent = true;
                continue;
            }
            // After an overflow the scan goes on just to learn whether any pixel is transparent.
            if (!within) continue;
            const uint32_t key = KeyOf(pixel);
            Counted& c = counted_[Slot(key)];
            if (c.generation == generation_) {
                ++c.count;
                continue;
            }
            if (distinct_ == kMostColours) {
                within = false;
                continue;
            }
            c = Counted{key, 1, generation_, 0};
            filled_[distinct_++] = uint32_t(&c - counted_);
        }
    }
    return within;
}

// Median cut over the distinct colours themselves: each box a run of them, split
// at the pixel median along its longest side, its entry their weighted mean.
void ColourQuantiser::CountedCut(int32_t colours, Palette& palette) {
    struct Run {
        int32_t first, last;  // into filled_, inclusive
        uint64_t pixels, score;
        int axis;
    };
    auto channel = [&](uint32_t slot, int axis) {
        return int(counted_[slot].key >> (16 - 8 * axis) & 255);
    };
    auto measure = [&](Run& run) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        run.pixels = 0;
        for (int32_t i = run.first; i <= run.last; ++i) {
            run.pixels += counted_[filled_[i]].count;
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], channel(filled_[i], c));
                hi[c] = std::max(hi[c], channel(filled_[i], c));
            }
        }
        run.axis = 0;
        for (int c = 1; c < 3; ++c)
            if (hi[c] - lo[c] > hi[run.axis] - lo[run.axis]) run.axis = c;
        // A single colour cannot be split and scores 0. Distinct colours differ in some channel,
        // so a longer run scores above 0.
        run.score = run.first == run.last ? 0 : run.pixels * uint64_t(hi[run.axis] - lo[run.axis]);
    };
    Run runs[256];
    int32_t count = 1;
    runs[0] = Run{0, distinct_ - 1, 0, 0, 0};
    measure(runs[0]);
    while (count < colours) {
        Run* widest = std::max_element(
            runs, runs + count, [](const Run& a, const Run& b) { return a.score < b.score; });
        if (widest->score == 0) break;
        Run& run = *widest;
        std::sort(filled_ + run.first, filled_ + run.last + 1, [&](uint32_t a, uint32_t b) {
            return channel(a, run.axis) < channel(b, run.axis);
        });
        uint64_t below = 0;
        int32_t cut = run.first;
        // Stopping before run.last leaves at least one colour for the upper run. With counts 5, 1,
        // 1, 1 the first colour already holds half of the 8 pixels, so it becomes a run alone.
        for (; cut < run.last - 1; ++cut) {
            below += counted_[filled_[cut]].count;
            if (below * 2 >= run.pixels) break;
        }
        Run upper{cut + 1, run.last, 0, 0, 0};
        run.last = cut;
        measure(run);
        measure(upper);
        runs[count++] = upper;
    }
    palette.count = count;
    for (int32_t i = 0; i < count; ++i) {
        uint64_t sum[3] = {}, pixels = 0;
        for (int32_t k = runs[i].first; k <= runs[i].last; ++k) {
            const Counted& c = counted_[filled_[k]];
            pixels += c.count;
            for (int axis = 0; axis < 3; ++axis)
                sum[axis] += uint64_t(channel(filled_[k], axis)) * c.count;
        }
        // Adding half the divisor rounds to nearest: three pixels of 10 and one of 13 give (43 +
        // 2) / 4 = 11.
        for (int axis = 0; axis < 3; ++axis)
            palette.rgb[i][axis] =
                uint8_t((sum[axis] + pixels / 2) / std::max<uint64_t>(pixels, 1));
    }
}

// Works on bins instead of colours, so the cost of a split doesn't grow with the number of
// colours. The sums keep full 8-bit values, so entries are true means and not bin centres.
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
        // An empty box keeps these reversed bounds, so later loops over it do nothing; its score
        // is 0.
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
        // A box to be split has been shrunk, so its first and last slices hold pixels. Ending
        // before the last one leaves both halves filled.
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
        // The bin's mean colour stands for all its pixels, which move together to one entry. The
        // palette stays unchanged until every bin is assigned.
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

// Squared distance with weights: a difference of 10 costs 200 in red, 400 in green and 300 in
// blue. Ties go to the lower index, and the transparent entry is left out.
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

// Opaque pixels go through lookup, after adding the spread error when dithering. If the error rows
// can't be allocated, the picture is mapped without dithering.
void ColourQuantiser::Map(const RgbaRows& rows, const Palette& palette, bool dither,
                          uint8_t* indices) {
    auto lookup = [&](int r, int g, int b) {
        // Counted colours have their own answer. Dithering can make colours that were not in the
        // picture; these, and all colours after an overflow, share one answer per bin.
        if (countedValid_) {
            const Counted& c = counted_[Slot(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b))];
            if (c.generation == generation_) return c.entry;
        }
        int16_t& cached = nearest_[BinOf(r, g, b)];
        // Matched by the middle of the bin, so the answer doesn't depend on which colour asks
        // first: red 200 to 207 all count as 204.
        if (cached < 0) cached = Nearest(palette, (r & ~7) | 4, (g & ~7) | 4, (b & ~7) | 4);
        return uint8_t(cached);
    };
    if (dither && errorWidth_ < rows.width + 2) {
        Release(errors_);
        // Two rows of three channels, with a spare cell at each end so that errors pass the
        // picture's edges without a test. Pixel x has cell x + 1.
        errors_ = static_cast<int32_t*>(Allocate(sizeof(int32_t) * 6 * (rows.width + 2)));
        errorWidth_ = errors_ != nullptr ? rows.width + 2 : 0;
    }
    dither = dither && errors_ != nullptr;
    if (dither) std::fill(errors_, errors_ + 6 * errorWidth_, 0);
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* pixel = rows.pixels + std::size_t(y) * rows.pitch;
        // The two rows swap roles by the parity of y: what was gathered in next is read as here
        // one row down, and the new next is cleared first.
        int32_t* here = errors_ + (y & 1) * 3 * errorWidth_;
        int32_t* next = errors_ + (~y & 1) * 3 * errorWidth_;
        if (dither) std::fill(next, next + 3 * errorWidth_, 0);
        for (int32_t x = 0; x < rows.width; ++x, pixel += 4) {
            // A transparent pixel drops the error that reached it and passes none on.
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
            // Floyd-Steinberg weights: 7 to the right, then 3, 5 and 1 below. An error of 8 adds
            // 56, 24, 40 and 8, together 16 * 8, so nothing is lost before the division.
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
