#pragma once
// The image block: the layout of an image buffer (imagelib/image_buffer.h) in one
// heap block, and the routines that make, adopt and release such blocks.
#include <cstddef>
#include <cstdint>

#include "imagelib/image_buffer.h"

// The layout routines behind the loaders and CreateImage. Internal: the shared
// library does not export them (the static one has them, for the tests).
namespace imagelib {

constexpr int32_t kImageHeaderMark = 7;
// Bytes a block holds beyond its rows: 18 for the largest shift of the header
// into the block, plus the 32-byte header.
constexpr int32_t kImageBlockExtra = 50;

// The pitch rule: width × bpp rounded up to a multiple of 16. Returns -1 when
// width or bpp is below 1 or the pitch does not fit a signed 32-bit value.
int32_t ImagePitch(int32_t width, int32_t bpp);

// Lays out one block for width × height pixels of bpp bytes: allocates
// height × pitch + 50 bytes, places the header at (start + 18) with its four low
// bits cleared, stores the start in the slot before it and writes hdr, bpp,
// width, height and pitch. Everything else is left as the allocator returned it.
// Returns null when a size is below 1, the block (or the 32-bit size that
// describes it, 32 + height × pitch) does not fit, or the allocation fails.
// `room` more bytes behind the last row stay the block's, outside the image: a
// reader's scratch space while it decodes (the PNG reader inflates there).
ImageHeader* AllocateImageBlock(int32_t width, int32_t height, int32_t bpp, std::size_t room = 0);

// Moves `pixels` 4-byte pixels from source up to dest (dest above source; the two
// may overlap), converting each on the way.
using PixelMove = void (*)(uint8_t* dest, const uint8_t* source, std::size_t pixels);

// Whether width × height pixels of 4 bytes, rows packed, are already rows of an
// image buffer's pitch (width a multiple of 4) and fit a block.
bool PackedRowsFitImageBlock(int32_t width, int32_t height);

// Makes a block from the heap holding packed rows of 4-byte pixels into an image
// buffer of the same layout as AllocateImageBlock's, without a second block: grows
// it to height × pitch + 50 bytes, moves the pixels up behind the header's place
// with `move`, then writes the header. The block is taken in every case: null, with
// the block released, when PackedRowsFitImageBlock is false or growing it fails.
ImageHeader* AdoptPixelsAsImageBlock(void* packedRows, int32_t width, int32_t height,
                                     PixelMove move);

// Gives the room behind an image's rows (AllocateImageBlock's `room`) back: the
// block shrinks to height × pitch + 50 bytes, or, where the thread keeps such a
// block once released, keeps its size with the room's pages given back (DropTail),
// so that the next load of the picture finds it again. Returns the image, which
// moves when the heap moves the block; as it was when the heap refuses.
ImageHeader* ShrinkImageBlock(ImageHeader* image);

// Gives the block of an image buffer back to the heap; null does nothing.
void ReleaseImageBlock(ImageHeader* image);

// The first pixel row, right after the header.
inline uint8_t* ImagePixels(ImageHeader* image) {
    return reinterpret_cast<uint8_t*>(image) + sizeof(ImageHeader);
}
inline const uint8_t* ImagePixels(const ImageHeader* image) {
    return reinterpret_cast<const uint8_t*>(image) + sizeof(ImageHeader);
}

}  // namespace imagelib
