// GIF compositing: colour tables, transparency, interlacing, clipping to the
// canvas and the four disposals. Indices past a colour table (or with no table
// at all) are drawn black; an image's pixels past the end of cut data are not
// drawn; an area restored to the background becomes transparent.
#include "imagelib/decode/gif_decoder.h"

#include <algorithm>
#include <cstring>

#include "imagelib/core/allocator.h"

namespace imagelib::decode::gif {
namespace {

// The row an interlaced image's `index`th row goes to: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
int32_t InterlacedRow(int32_t index, int32_t height) {
    // With a height of 10 the four passes hold 2, 1, 2 and 5 rows, so indices 0 to 9 go to rows 0,
    // 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const int32_t first = (height + 7) / 8;
    if (index < first) return index * 8;
    index -= first;
    const int32_t second = (height + 3) / 8;
    if (index < second) return 4 + index * 8;
    index -= second;
    const int32_t third = (height + 1) / 4;
    if (index < third) return 2 + index * 4;
    return 1 + (index - third) * 2;
}

}  // namespace

// Draws decoded rows of indices onto the canvas through the image's colours.
class Decoder::Painter final : public RowSink {
public:
    Painter(const Image& image, Bytes table, int32_t transparent, uint8_t* canvas, int32_t pitch,
            const Area& area)
        : image_(image), canvas_(canvas), pitch_(pitch), area_(area), transparent_(transparent) {
        // All 256 entries are filled, in B, G, R, A order, so an index needs no range check when
        // it is drawn.
        for (int i = 0; i < 256; ++i) {
            const std::size_t at = std::size_t(i) * 3;
            const uint8_t bgra[4] = {at + 2 < table.size() ? table[at + 2] : uint8_t(0),
                                     at + 1 < table.size() ? table[at + 1] : uint8_t(0),
                                     at < table.size() ? table[at] : uint8_t(0), 255};
            std::memcpy(colours_[i], bgra, 4);
        }
    }

    void Row(int32_t index, const uint8_t* indices, int32_t count) override {
        // Counted before clipping, so rows off the canvas count too; a row cut part way does not,
        // and leaves Whole false.
        if (count == image_.width) ++completeRows_;
        const int32_t y =
            image_.top + (image_.interlaced ? InterlacedRow(index, image_.height) : index);
        if (y < area_.top || y >= area_.bottom) return;
        // Where the image starts right of the canvas, `from` and `to` are the same negative number
        // and nothing is drawn; otherwise `from` is 0.
        const int32_t from = area_.left - image_.left;
        const int32_t to = std::min(area_.right - image_.left, count);
        uint8_t* out = canvas_ + std::size_t(y) * pitch_ + std::size_t(area_.left) * 4;
        if (transparent_ < 0) {
            for (int32_t x = from; x < to; ++x, out += 4) std::memcpy(out, colours_[indices[x]], 4);
            return;
        }
        for (int32_t x = from; x < to; ++x, out += 4)
            if (indices[x] != transparent_) std::memcpy(out, colours_[indices[x]], 4);
    }

    // Whether the data held every row of the image.
    bool Whole() const { return completeRows_ >= image_.height; }

private:
    // Held by reference, so the Image must outlive the painter, as it does in DrawImage.
    const Image& image_;
    int32_t completeRows_ = 0;
    uint8_t* canvas_;
    int32_t pitch_;
    Area area_;
    int32_t transparent_;
    uint8_t colours_[256][4];
};

Decoder::Decoder(Bytes file, const Layout& layout) : file_(file), layout_(layout) {
    Screen screen;
    ReadScreen(file, screen);
    globalTable_ = screen.table;
    at_ = screen.end;
}

Decoder::~Decoder() {
    Release(table_);
    Release(row_);
    Release(saved_);
}

// Draws images until a picture is complete. The canvas must still hold what the last call left
// there, since an image may cover just a part of it.
Step Decoder::Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs) {
    if (!started_) {
        for (int32_t y = 0; y < layout_.height; ++y)
            std::memset(canvas + std::size_t(y) * pitch, 0, std::size_t(layout_.width) * 4);
        table_ = static_cast<LzwTable*>(Allocate(sizeof(LzwTable)));
        row_ = static_cast<uint8_t*>(Allocate(kWorkingBytes - sizeof(LzwTable)));
        if (table_ == nullptr || row_ == nullptr) return Step::NoMemory;
        started_ = true;
    }
    bool drawn = false;
    for (Block block = NextBlock(file_, at_); block.kind != BlockKind::End;
         block = NextBlock(file_, at_)) {
        if (block.kind == BlockKind::Control) pending_ = block.control;
        if (block.kind != BlockKind::Image) continue;
        // Taken and cleared before drawing, so a control serves one image and does not leak into
        // the next.
        const Control control = pending_;
        pending_ = Control{};
        if (!DrawImage(block.image, control, canvas, pitch)) return Step::NoMemory;
        drawn = true;
        // The same test as in WalkFile's frame count: without a looping extension, an image of no
        // delay stays on the canvas and the next one is drawn over it in the same picture.
        if (layout_.marked || control.delayMs > 0) {
            *delayMs = control.delayMs;
            return Step::Frame;
        }
    }
    *delayMs = 0;
    // Undelayed images at the end of the file still make a picture, with a delay of 0.
    return drawn ? Step::Frame : Step::End;
}

bool Decoder::DrawImage(const Image& image, const Control& control, uint8_t* canvas,
                        int32_t pitch) {
    // The previous image is disposed of at this point, after the caller has had its picture. It
    // has to happen before SaveArea, or the saved pixels would include what this disposal removes.
    Dispose(canvas, pitch);
    Area area;
    // Left and top are clamped as well, so an image outside the canvas gives an empty area: on a
    // canvas 100 wide, left 120 and width 30 give 100 to 100.
    area.left = std::min(image.left, layout_.width);
    area.top = std::min(image.top, layout_.height);
    area.right = std::min(image.left + image.width, layout_.width);
    area.bottom = std::min(image.top + image.height, layout_.height);
    if (control.dispose == kToPrevious && !SaveArea(area, canvas, pitch)) return false;
    last_ = area;
    lastDispose_ = control.dispose;
    Painter painter(image, image.table.empty() ? globalTable_ : image.table, control.transparent,
                    canvas, pitch, area);
    DecodeLzw(file_, at_, image.minCodeSize, image.width, image.height, row_, *table_, painter);
    // Cut data is no failure: the rows that came stay drawn and the cut is noted.
    if (!painter.Whole()) cutShort_ = true;
    return true;
}

bool Decoder::SaveArea(const Area& area, const uint8_t* canvas, int32_t pitch) {
    // One buffer of the canvas's size is allocated at the first need and reused. Its rows are
    // packed at width * 4 bytes, whatever the canvas's pitch.
    if (saved_ == nullptr) {
        saved_ = static_cast<uint8_t*>(
            Allocate(std::size_t(layout_.width) * std::size_t(layout_.height) * 4));
        if (saved_ == nullptr) return false;
    }
    const std::size_t rowBytes = std::size_t(area.right - area.left) * 4;
    for (int32_t y = area.top; y < area.bottom; ++y)
        std::memcpy(saved_ + std::size_t(y) * layout_.width * 4 + std::size_t(area.left) * 4,
                    canvas + std::size_t(y) * pitch + std::size_t(area.left) * 4, rowBytes);
    return true;
}

void Decoder::Dispose(uint8_t* canvas, int32_t pitch) {
    // Works on the area and disposal that DrawImage stored for the previous image; values other
    // than the two below leave the pixels as they are.
    const Area area = last_;
    const std::size_t rowBytes = std::size_t(std::max(area.right - area.left, 0)) * 4;
    for (int32_t y = area.top; y < area.bottom && rowBytes > 0; ++y) {
        uint8_t* out = canvas + std::size_t(y) * pitch + std::size_t(area.left) * 4;
        if (lastDispose_ == kToBackground) std::memset(out, 0, rowBytes);
        if (lastDispose_ == kToPrevious)
            std::memcpy(out,
                        saved_ + std::size_t(y) * layout_.width * 4 + std::size_t(area.left) * 4,
                        rowBytes);
    }
    // Emptied so that another call before the next area is stored changes nothing.
    last_ = Area{};
}

}  // namespace imagelib::decode::gif
