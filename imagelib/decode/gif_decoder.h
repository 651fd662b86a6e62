#pragma once
// A GIF's pictures, composited one after the other onto a canvas as a player
// shows them: every image of a file marked as an animation (a looping extension)
// is a frame; in any other file the images up to one shown for a while (a delay)
// are drawn into one picture.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/gif_blocks.h"
#include "imagelib/decode/gif_lzw.h"

namespace imagelib::decode::gif {

enum class Step { Frame, End, NoMemory };

class Decoder {
public:
    // `layout` from WalkFile over the same bytes.
    Decoder(Bytes file, const Layout& layout);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Draws the next picture onto the canvas (the layout's size, B, G, R, A,
    // `pitch` bytes a row), which holds the previous one as this decoder left it;
    // the first call clears it. Frame with its delay, End after the last.
    Step Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs);
    // Whether an image drawn so far stopped before its last row (its data cut short).
    bool CutShort() const { return cutShort_; }

    // The code table and a row of indices; a canvas more for a file restoring to
    // the previous picture.
    static constexpr uint64_t kWorkingBytes = sizeof(LzwTable) + 65536;

private:
    struct Area {
        int32_t left = 0, top = 0, right = 0, bottom = 0;  // clipped to the canvas
    };
    class Painter;

    bool DrawImage(const Image& image, const Control& control, uint8_t* canvas, int32_t pitch);
    void Dispose(uint8_t* canvas, int32_t pitch);
    bool SaveArea(const Area& area, const uint8_t* canvas, int32_t pitch);

    Bytes file_;
    Layout layout_;
    Bytes globalTable_;
    std::size_t at_ = 0;
    bool cutShort_ = false;
    bool started_ = false;
    Control pending_;
    Area last_;  // the last image's area and how it goes
    uint8_t lastDispose_ = 0;
    LzwTable* table_ = nullptr;
    uint8_t* row_ = nullptr;
    uint8_t* saved_ = nullptr;  // the canvas under an image restored to the previous
};

}  // namespace imagelib::decode::gif
