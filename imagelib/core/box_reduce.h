#pragma once
// Pictures made smaller by an area (box) reduction: each result pixel is the mean
// of the source area it covers, partly covered source pixels weighted by the part,
// colour weighted by alpha (so that transparent pixels lend no colour). Rows go in
// one at a time, top to bottom, so a reader whose rows arrive in order needs only
// the result and a row, never the whole picture.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imagelib/image_buffer.h"

namespace imagelib {

struct BoxSize {
    int32_t width = 0, height = 0;
};

// The size a width × height picture takes inside maxWidth × maxHeight (0: no limit
// that way), its shape kept: each side rounded to the nearest pixel, at least 1,
// never larger than the picture.
BoxSize FitInBox(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);

// Reduces rows of 4-byte B, G, R, A pixels of `from` size into rows of `to` size
// (no side larger than from's) at `rows`, `pitch` bytes apart. Rows may come
// bottom row first (`bottomUp`): the reduction is the same, its rows written from
// the bottom up.
class AreaReducer {
public:
    AreaReducer(BoxSize from, BoxSize to, uint8_t* rows, int32_t pitch, bool bottomUp = false);
    AreaReducer(const AreaReducer&) = delete;
    AreaReducer& operator=(const AreaReducer&) = delete;
    ~AreaReducer();

    // The working rows, from the allocator; false when they cannot be had.
    bool Allocate();
    // The next source row, from.width pixels. After from.height of them every
    // result row is written.
    void AddRow(const uint8_t* row);

private:
    void EmitRow();

    BoxSize from_, to_;
    uint8_t* rows_;
    int32_t pitch_;
    bool bottomUp_;
    int32_t y_ = 0, emitted_ = 0;
    uint64_t* across_ = nullptr;   // a source row reduced across: (to.width + 1) × 4
    uint64_t* current_ = nullptr;  // the result row being summed, and the next one
    uint64_t* next_ = nullptr;
    uint32_t* column_ = nullptr;  // per source column: result index, its weight
    void* block_ = nullptr;
};

// A new 4-byte image buffer holding `image` reduced to `to`; null without memory.
ImageHeader* ReduceImage(const ImageHeader* image, BoxSize to);

}  // namespace imagelib
