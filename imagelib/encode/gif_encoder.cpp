// GIF files: a palette per frame from the colour quantiser, each frame after the
// first written as the rectangle that changed. In an opaque animation the pixels
// of that rectangle that did not change are written transparent (the frame
// before shows through, and runs of them compress well); an animation with
// transparent pixels clears each frame to the background instead.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/encode/animation_encoder.h"
#include "imagelib/encode/byte_output.h"
#include "imagelib/encode/changed_area.h"
#include "imagelib/encode/colour_quantiser.h"
#include "imagelib/encode/gif_lzw_writer.h"

namespace imagelib::encode {
namespace {

using Block = std::unique_ptr<uint8_t, BlockReleaser>;

enum Disposal : uint8_t { kKeep = 1, kToBackground = 2 };

// quality 100 keeps colours undithered; anything else dithers.
bool Dithers(int32_t quality) {
    return quality < 100;
}

bool HasTransparency(const AnimationFrames& frames) {
    for (int32_t i = 0; i < frames.count; ++i) {
        const PixelRows rows = frames.Frame(i);
        for (int32_t y = 0; y < rows.height; ++y) {
            const uint8_t* pixel = rows.Row(y);
            for (int32_t x = 0; x < rows.width; ++x, pixel += 4)
                if (pixel[3] < 128) return true;
        }
    }
    return false;
}

class GifWriter {
public:
    GifWriter(const AnimationFrames& frames, int32_t quality)
        : frames_(frames), dither_(Dithers(quality)) {}

    EncodeResult Write() {
        const std::size_t pixels = std::size_t(frames_.width) * std::size_t(frames_.height);
        staging_.reset(static_cast<uint8_t*>(Allocate(pixels * 4)));
        indices_.reset(static_cast<uint8_t*>(Allocate(pixels)));
        shown_.reset(static_cast<uint8_t*>(Allocate(pixels * 3)));
        best_.reset(static_cast<uint8_t*>(Allocate(pixels)));
        if (!staging_ || !indices_ || !shown_ || !best_ || !quantiser_.Ready())
            return Failed(EncodeStatus::OutOfMemory);
        transparency_ = HasTransparency(frames_);
        WriteHeader();
        for (int32_t i = 0; i < frames_.count && !out_.Failed(); ++i) WriteFrame(i);
        out_.Put(0x3B);
        return Encoded(out_.Finish());
    }

private:
    void WriteHeader() {
        out_.Put("GIF89a", 6);
        out_.PutLe16(uint32_t(frames_.width));
        out_.PutLe16(uint32_t(frames_.height));
        out_.Put(0), out_.Put(0), out_.Put(0);  // no global table
        if (frames_.count < 2) return;
        out_.Put("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        out_.PutLe16(uint32_t(std::clamp(frames_.loops, 0, 65535)));
        out_.Put(0);
    }

    // The frame's pixels within `rect` as R, G, B, A; unchanged ones transparent
    // when that lets the frame before show through.
    RgbaRows Stage(int32_t index, const Area& rect, bool keepBefore) {
        const PixelRows now = frames_.Frame(index);
        uint8_t* out = staging_.get();
        for (int32_t y = 0; y < rect.height; ++y) {
            const uint8_t* pixel = now.Row(rect.top + y) + std::size_t(rect.left) * 4;
            const uint8_t* before =
                keepBefore ? frames_.Frame(index - 1).Row(rect.top + y) + std::size_t(rect.left) * 4
                           : nullptr;
            for (int32_t x = 0; x < rect.width; ++x, pixel += 4, out += 4) {
                out[0] = pixel[2], out[1] = pixel[1], out[2] = pixel[0], out[3] = pixel[3];
                if (before != nullptr && std::memcmp(before + x * 4, pixel, 4) == 0) out[3] = 0;
            }
        }
        return RgbaRows{staging_.get(), rect.width, rect.height, rect.width * 4};
    }

    Area FrameRect(int32_t index) {
        const Area whole{0, 0, frames_.width, frames_.height};
        if (index == 0 || transparency_) return whole;
        const Area changed = ChangedArea(frames_.Frame(index - 1), frames_.Frame(index));
        return changed.width > 0 ? changed : Area{0, 0, 1, 1};
    }

    // How a frame's pixels that need not change are written: as themselves; as
    // the transparent entry where the picture did not change; or where the entry
    // it maps to shows the colour already shown (what is seen is the same).
    enum class Reuse { None, Unchanged, Shown };

    // In an opaque animation a frame after the first is written each way and the
    // smallest kept: scattered transparent pixels in a changing picture can cost
    // more than they save.
    void WriteFrame(int32_t index) {
        const Area rect = FrameRect(index);
        if (index == 0 || transparency_) {
            WriteImage(index, rect, Reuse::None, out_);
            return;
        }
        ByteOutput best;
        Palette bestPalette;
        for (Reuse reuse : {Reuse::None, Reuse::Unchanged, Reuse::Shown}) {
            ByteOutput candidate;
            const Palette palette = WriteImage(index, rect, reuse, candidate);
            if (reuse != Reuse::None && !candidate.Failed() && candidate.Size() >= best.Size())
                continue;
            best.Swap(candidate);
            bestPalette = palette;
            std::memcpy(best_.get(), indices_.get(), std::size_t(rect.width) * rect.height);
        }
        out_.Put(best);
        Show(rect, bestPalette, best_.get());
    }

    // The frame as a decoder draws it over what it showed.
    void Show(const Area& rect, const Palette& palette, const uint8_t* indices) {
        for (int32_t y = 0; y < rect.height; ++y) {
            uint8_t* shown =
                shown_.get() + (std::size_t(rect.top + y) * frames_.width + rect.left) * 3;
            for (int32_t x = 0; x < rect.width; ++x, shown += 3, ++indices)
                if (*indices != palette.transparent) std::memcpy(shown, palette.rgb[*indices], 3);
        }
    }

    Palette WriteImage(int32_t index, const Area& rect, Reuse reuse, ByteOutput& out) {
        Palette palette;
        quantiser_.Quantise(Stage(index, rect, reuse == Reuse::Unchanged), dither_, palette,
                            indices_.get(), reuse == Reuse::Shown);
        if (reuse == Reuse::Shown) HideShown(rect, palette);
        if (index == 0 || transparency_) Show(rect, palette, indices_.get());
        int bits = 1;
        while ((1 << bits) < palette.count) ++bits;
        const int32_t delay = (std::max(frames_.delays[index], 0) + 5) / 10;
        out.Put("\x21\xF9\x04", 3);
        const uint8_t disposal = transparency_ ? kToBackground : kKeep;
        out.Put(uint8_t(disposal << 2 | (palette.transparent >= 0 ? 1 : 0)));
        out.PutLe16(uint32_t(std::min(delay, 65535)));
        out.Put(uint8_t(std::max(palette.transparent, 0)));
        out.Put(0);
        out.Put(0x2C);
        out.PutLe16(uint32_t(rect.left)), out.PutLe16(uint32_t(rect.top));
        out.PutLe16(uint32_t(rect.width)), out.PutLe16(uint32_t(rect.height));
        out.Put(uint8_t(0x80 | (bits - 1)));
        for (int i = 0; i < (1 << bits); ++i) {
            static constexpr uint8_t kBlack[3] = {0, 0, 0};
            out.Put(i < palette.count ? palette.rgb[i] : kBlack, 3);
        }
        WriteGifLzw(out, indices_.get(), std::size_t(rect.width) * rect.height, std::max(bits, 2));
        return palette;
    }

    // Indices whose colour is the one shown become the transparent entry.
    void HideShown(const Area& rect, const Palette& palette) {
        uint8_t* index = indices_.get();
        for (int32_t y = 0; y < rect.height; ++y) {
            const uint8_t* shown =
                shown_.get() + (std::size_t(rect.top + y) * frames_.width + rect.left) * 3;
            for (int32_t x = 0; x < rect.width; ++x, shown += 3, ++index)
                if (*index != palette.transparent &&
                    std::memcmp(palette.rgb[*index], shown, 3) == 0)
                    *index = uint8_t(palette.transparent);
        }
    }

    const AnimationFrames& frames_;
    bool dither_;
    bool transparency_ = false;
    ColourQuantiser quantiser_;
    Block staging_, indices_;
    Block shown_;  // what a decoder shows after the frames so far, R, G, B
    Block best_;   // the indices of the frame's smallest writing
    ByteOutput out_;
};

}  // namespace

EncodeResult EncodeGifFrames(const AnimationFrames& frames, int32_t quality) {
    return GifWriter(frames, quality).Write();
}

// A still picture: one frame, through the same quantiser, its rows read into the
// frame as B, G, R, A.
EncodeStatus EncodeGif(const RowSource& rows, int32_t quality, ByteSink& sink) {
    const int32_t width = rows.Width(), height = rows.Height();
    ImageHeader* frame = AllocateImageBlock(width, height, 4);
    if (frame == nullptr) return EncodeStatus::OutOfMemory;
    rows.ReadOpaque(0, height, ImagePixels(frame), std::size_t(frame->pitch), SampleOrder::Bgr);
    const int32_t delay = 0;
    const AnimationFrames frames{width, height, 1, 0, &frame, &delay};
    EncodeResult result = EncodeGifFrames(frames, quality);
    ReleaseImageBlock(frame);
    return PutResult(std::move(result), sink);
}

}  // namespace imagelib::encode
