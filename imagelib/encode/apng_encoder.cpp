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

struct FrameRows {
    PixelRows frame;
    Area rect;
};

void StageRows(const void* context, int32_t first, int32_t count, uint8_t* dest) {
    const FrameRows& rows = *static_cast<const FrameRows*>(context);
    for (int32_t y = first; y < first + count; ++y) {
        const uint8_t* pixel = rows.frame.Row(rows.rect.top + y) + std::size_t(rows.rect.left) * 4;
        for (int32_t x = 0; x < rows.rect.width; ++x, pixel += 4, dest += 4)
            dest[0] = pixel[2], dest[1] = pixel[1], dest[2] = pixel[0], dest[3] = pixel[3];
    }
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
    const int32_t effort = quality <= 0 ? kPNGDefaultEffort : std::min(quality / 10, int32_t{9});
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
        FrameRows rows{frames.Frame(i), {0, 0, frames.width, frames.height}};
        if (i > 0) rows.rect = ChangedArea(frames.Frame(i - 1), frames.Frame(i));
        if (rows.rect.width == 0) rows.rect = {0, 0, 1, 1};  // the same again: one pixel
        const EncodedPNG png =
            EncodePNG(PNGRowSource{StageRows, &rows}, rows.rect.width, rows.rect.height, 4, effort);
        if (!png.bytes) return Failed(EncodeStatus::OutOfMemory);
        chunk.Begin("fcTL", 26);
        out.PutBe32(sequence++);
        out.PutBe32(uint32_t(rows.rect.width)), out.PutBe32(uint32_t(rows.rect.height));
        out.PutBe32(uint32_t(rows.rect.left)), out.PutBe32(uint32_t(rows.rect.top));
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
