#pragma once
// The interface every format reader sits behind. A reader sees the whole input
// as bytes in memory (files are read whole by the dispatcher), tells
// whether the bytes are its format, reads the size from the header, and decodes
// into rows the caller makes once the size is known.
//
// A reader:
// - keeps no mutable state outside its calls (loads run on many threads at once);
// - allocates every working block through imagelib::Allocate and friends
//   (imagelib/core/allocator.h), never more than the input can justify, and releases
//   each before it returns (RAII);
// - never reads outside `bytes`, whatever the bytes say;
// - calls target.RowsWithRoom at most once (or BandRows, and RowsWithRoom once to
//   start over), with the size `info` gives, and writes
//   exactly width × 4 bytes of each of the height rows it got;
// - returns a static text when it refuses, never an empty or dynamic one.
//
// Adding a format: one reader file defining `extern const Reader kXxxReader`, and
// its row in cmake/formats.cmake (docs/architecture.md).
#include <cstddef>
#include <cstdint>
#include <span>

namespace imagelib::decode {

using Bytes = std::span<const uint8_t>;

// The most leading bytes any reader's `matches` needs to see: an SVG's root
// element may follow a prolog of declarations, comments and a doctype.
constexpr std::size_t kSniffBytes = 4096;

// A picture's size as its header gives it. `channels` as stored: 1 grey,
// 2 grey + alpha, 3 colour, 4 colour + alpha.
struct PictureInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
};

enum class ReadStatus {
    Decoded,         // the target's rows hold the picture as B, G, R, A
    Refused,         // the bytes are refused: `text` says why
    TargetDeclined,  // the target gave no rows (too large, or no memory)
};

struct ReadOutcome {
    ReadStatus status = ReadStatus::Refused;
    const char* text = nullptr;  // static; set when Refused

    static constexpr ReadOutcome Done() { return {ReadStatus::Decoded, nullptr}; }
    static constexpr ReadOutcome Refuse(const char* why) { return {ReadStatus::Refused, why}; }
    static constexpr ReadOutcome Declined() { return {ReadStatus::TargetDeclined, nullptr}; }
};

// What the target did with a block a reader offered (AdoptPackedRgba).
enum class AdoptResult {
    Adopted,   // the target took the block and holds the picture
    NotTaken,  // the target has no use for it: the block is still the reader's
    Failed,    // the target took the block but could not keep it (released)
};

// The order a reader's rows come in, for targets that take them a band at a time.
enum class RowOrder { TopDown, BottomUp };

// Where a decoded picture goes.
class ImageTarget {
public:
    // Rows of 4-byte B, G, R, A pixels, `*pitch` bytes apart (at least width × 4).
    // Null when the size is beyond the picture limits or the memory cannot be had;
    // the reader then returns Declined().
    //
    // Asked with `room` bytes of scratch behind the last row (from rows + height ×
    // pitch on), a reader may inflate or stage its data there and unpack it forward
    // into the rows; what it leaves in the room is not part of the picture.
    // A target that keeps the room sets `*roomGiven` to it; one that keeps none
    // leaves it as the reader set it (0). `roomGiven` may be null when room is 0.
    virtual uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch,
                                  std::size_t room = 0, std::size_t* roomGiven = nullptr) = 0;
    // Instead of RowsWithRoom: a reader that decodes into a block of its own (from
    // imagelib::Allocate, width × height R, G, B, A pixels, rows packed) may offer
    // the block here, to be taken over without a copy. The default declines it;
    // the reader then asks RowsWithRoom and copies.
    virtual AdoptResult AdoptPackedRgba(uint8_t* /*block*/, int32_t /*width*/, int32_t /*height*/) {
        return AdoptResult::NotTaken;
    }

    // After RowsWithRoom, once the reader is done with the room and the rows: the
    // target may give the room back, moving the rows (the reader's pointer to them
    // is not to be used again). The default keeps it.
    virtual void ReleaseRoom() {}

    // Rows a band at a time, for a reader whose rows come one after another in
    // `order`: a target that reduces each row as it comes (a load into a box) takes
    // them so, and then never holds the whole picture. TakesBands says whether it
    // does; a reader that asks then calls BandRows instead of RowsWithRoom, fills the
    // band's rows (the picture's next ones, in its order) and hands them over with
    // BandFilled(count), after which the band takes the rows that follow. BandRows
    // is null as RowsWithRoom is. A reader that finds it cannot finish in order may
    // start over once with RowsWithRoom: the target then forgets the bands.
    // A band's pitch may be negative (its rows then go up in memory).
    virtual bool TakesBands() const { return false; }
    virtual uint8_t* BandRows(int32_t /*width*/, int32_t /*height*/, RowOrder /*order*/,
                              int32_t* /*bandHeight*/, int32_t* /*pitch*/) {
        return nullptr;
    }
    virtual void BandFilled(int32_t /*count*/) {}

    // A reader that had to patch the data to give a picture (data ending early,
    // corrupt data it skipped) says so here, with the static text of that kind,
    // and goes on. The default ignores it; a load refusing damaged data refuses.
    virtual void NoteDamage(const char* /*what*/) {}

    // Set by the caller: the size the picture is reduced to afterwards (0 × 0: the
    // whole picture). A reader that can decode at a reduced size cheaply (libjpeg's
    // scaling, say) may give rows of any size from this one up to its header's, in
    // both sides at least this; every other reader ignores it.
    int32_t reduceWidth = 0;
    int32_t reduceHeight = 0;

    // Set by a caller that converts colours to sRGB itself: a CMYK JPEG then
    // leaves its rows as C, M, Y, K, as libjpeg gives them (Adobe's inverted), and
    // calls NoteCmykRows instead of turning them into colours.
    bool keepCmyk = false;
    // Set by the same caller: a reader whose library may choose the colours it
    // decodes into (libjxl, for a picture it keeps in its own) asks it for sRGB.
    bool preferSrgb = false;
    virtual void NoteCmykRows() {}

protected:
    ~ImageTarget() = default;
};

struct Reader {
    const char* name;  // lower case, as users know the format: "png", "webp", "ico"
    // True when the leading bytes (at most kSniffBytes, fewer for a short input)
    // carry the format's signature. Formats without one (TGA) match last.
    bool (*matches)(Bytes head);
    // Reads only the header: Done() with the size, or Refuse(text).
    ReadOutcome (*info)(Bytes bytes, PictureInfo& info);
    // Decodes the first (or only) picture into the target. `info` is what info()
    // gave for these same bytes, and what the limits were checked on: the rows
    // are asked with its size (or a reduced one, as reduceWidth allows), and the
    // checks info() made need not be made again.
    ReadOutcome (*decode)(Bytes bytes, const PictureInfo& info, ImageTarget& target);
    // The byte budget: an input of n bytes may claim at most n × pixelsPerByte
    // pixels (the format's best compression with room to spare); 0: no budget.
    uint32_t pixelsPerByte;
};

}  // namespace imagelib::decode
