#pragma once
// Up to 256 colours for a picture: its own colours where it has that few, else a
// median cut of its colour histogram refined once towards the means of the
// pixels it maps; each pixel then the nearest palette entry, with optional
// Floyd–Steinberg dithering. Pixels of alpha below 128 take a transparent entry.
#include <cstdint>

namespace imagelib::encode {

struct Palette {
    uint8_t rgb[256][3];
    int32_t count = 0;         // entries, the transparent one included
    int32_t transparent = -1;  // its index, or -1
};

// Rows of R, G, B, A pixels.
struct RgbaRows {
    const uint8_t* pixels;
    int32_t width, height, pitch;
};

class ColourQuantiser {
public:
    ColourQuantiser();
    ~ColourQuantiser();
    ColourQuantiser(const ColourQuantiser&) = delete;
    ColourQuantiser& operator=(const ColourQuantiser&) = delete;

    bool Ready() const { return bins_ != nullptr; }
    // The palette for the rows, and their indices (width × height, packed).
    // `reserve`: a transparent entry even for rows without transparency.
    void Quantise(const RgbaRows& rows, bool dither, Palette& palette, uint8_t* indices,
                  bool reserve = false);

private:
    struct Bin;
    struct Counted;
    // The rows' distinct opaque colours with their counts; false beyond kMostColours.
    bool CountColours(const RgbaRows& rows, bool& transparent);
    void CountedCut(int32_t colours, Palette& palette);
    int32_t Slot(uint32_t key) const;
    void MedianCut(const RgbaRows& rows, int32_t colours, Palette& palette);
    void Refine(const RgbaRows& rows, Palette& palette);
    void Map(const RgbaRows& rows, const Palette& palette, bool dither, uint8_t* indices);
    uint8_t Nearest(const Palette& palette, int r, int g, int b);

    Counted* counted_ = nullptr;  // a hash of the distinct colours, valid by generation
    uint32_t* filled_ = nullptr;  // the slots in use, in the order found
    int32_t distinct_ = 0;
    bool countedValid_ = false;  // the hash holds this picture's colours and entries
    uint32_t generation_ = 0;
    Bin* bins_ = nullptr;         // the histogram, 5 bits a channel
    int16_t* nearest_ = nullptr;  // each bin's nearest entry, -1 until asked
    int32_t* errors_ = nullptr;   // dithering: this row's and the next row's errors
    int32_t errorWidth_ = 0;
};

}  // namespace imagelib::encode
