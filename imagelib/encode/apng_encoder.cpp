// Animated PNG: the first frame is the default image; each frame after it is the
// rectangle that changed, replacing what was there (blend "source", disposal
// "none"), so that every frame comes back exactly. Each rectangle is encoded by
// the PNG encoder and its image data moved into the frame's chunks.
#include <algorithm>
#include <cstring>

#include "imagelib/encode/animation_encoder.h"
#include "imagelib/encode/byte_output.h"
#include "imagelib/encode/changed_area.h"
#include "imagelib/encode/png_chunk.h"
#include "imagelib/encode/png_encoder.h"

namespace imagelib::encode {
namespace {

uint32_t Big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// The rectangle's rows of a frame, as R, G, B, A.
RowSource RectRows(const PixelRows& frame, const Area& rect) {
    const PixelRows area{frame.Row(rect.top) + std::size_t(rect.left) * 4, rect.width, rect.height,
                         frame.pitch, 4};
    return RowSource(area, PixelLayout::Bgra, 4);
}

// The image data of an encoded PNG, each IDAT chunk's in turn.
template <typename Each>
void ForEachImageData(const uint8_t* png, std::size_t size, Each each) {
    for (std::size_t at = 8; at + 12 <= size;) {
        const uint32_t length = Big32(png + at);
        if (std::memcmp(png + at + 4, "IDAT", 4) == 0) each(png + at + 8, length);
        at += 12 + std::size_t(length);
    }
}

std::size_t ImageDataBytes(const uint8_t* png, std::size_t size) {
    std::size_t total = 0;
    ForEachImageData(png, size, [&](const uint8_t*, uint32_t length) { total += length; });
    return total;
}

}  // namespace

EncodeResult EncodeApngFrames(const AnimationFrames& frames, int32_t quality) {
    const int32_t effort = PngEffort(quality);
    if (!FitsThePNGEncoder(frames.width, frames.height, 4)) return Failed(EncodeStatus::TooLarge);
    ByteOutput out;
    PngChunkWriter chunk(out);
    out.Put("\x89PNG\r\n\x1a\n", 8);
    chunk.Begin("IHDR", 13);
    out.PutBe32(uint32_t(frames.width)), out.PutBe32(uint32_t(frames.height));
    out.Put("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    chunk.End();
    chunk.Begin("acTL", 8);
    out.PutBe32(uint32_t(frames.count)), out.PutBe32(uint32_t(std::max(frames.loops, 0)));
    chunk.End();
    uint32_t sequence = 0;
    for (int32_t i = 0; i < frames.count && !out.Failed(); ++i) {
        Area rect{0, 0, frames.width, frames.height};
        if (i > 0) rect = ChangedArea(frames.Frame(i - 1), frames.Frame(i));
        if (rect.width == 0) rect = {0, 0, 1, 1};  // the same again: one pixel
        const EncodedPNG png = EncodePNG(RectRows(frames.Frame(i), rect), effort);
        if (!png.bytes) return Failed(EncodeStatus::OutOfMemory);
        chunk.Begin("fcTL", 26);
        out.PutBe32(sequence++);
        out.PutBe32(uint32_t(rect.width)), out.PutBe32(uint32_t(rect.height));
        out.PutBe32(uint32_t(rect.left)), out.PutBe32(uint32_t(rect.top));
        const int32_t delay = std::clamp(frames.delays[i], 0, 65535);
        out.Put(uint8_t(delay >> 8)), out.Put(uint8_t(delay));
        out.Put(uint8_t(1000 >> 8)), out.Put(uint8_t(1000 & 255));
        out.Put(0), out.Put(0);  // disposal none, blend source
        chunk.End();
        const std::size_t data = ImageDataBytes(png.bytes.get(), png.size);
        chunk.Begin(i == 0 ? "IDAT" : "fdAT", uint32_t(data + (i == 0 ? 0 : 4)));
        if (i > 0) out.PutBe32(sequence++);
        ForEachImageData(png.bytes.get(), png.size,
                         [&](const uint8_t* bytes, uint32_t length) { out.Put(bytes, length); });
        chunk.End();
    }
    chunk.Begin("IEND", 0);
    chunk.End();
    return Encoded(out.Finish());
}

}  // namespace imagelib::encode
