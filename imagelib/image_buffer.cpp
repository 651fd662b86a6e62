/*
 * Lays out an image buffer as one heap block: the block's own start address, then the header on a
 * 16-byte boundary, then the rows. AllocateImageBlock takes the row spacing from ImagePitch,
 * checks the total size and fills in the header. ReleaseImageBlock reads the saved address back,
 * so it works only on headers placed this way.
 */
#include "imagelib/image_buffer.h"

#include <limits>

#include "imagelib/allocator.h"

namespace imagelib {
namespace {
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr uintptr_t kHeaderShift = 18;

void** BlockStartSlot(ImageHeader* image) {
    return reinterpret_cast<void**>(image) - 1;
}
}  // namespace

// Works in 64 bits so that the rounding cannot overflow: 5 pixels of 4 bytes give (20 + 15) & ~15
// = 32. Returns -1 for a side below 1 or a pitch beyond 32 bits.
int32_t ImagePitch(int32_t width, int32_t bpp) {
    if (width < 1 || bpp < 1) return -1;
    const int64_t pitch = (int64_t{width} * bpp + 15) & ~int64_t{15};
    return pitch > kMaxInt32 ? -1 : static_cast<int32_t>(pitch);
}

ImageHeader* AllocateImageBlock(int32_t width, int32_t height, int32_t bpp) {
    const int32_t pitch = ImagePitch(width, bpp);
    if (pitch < 0 || height < 1) return nullptr;
    // The block must fit the size type, and the image's described size
    // (header plus rows) a signed 32-bit value, on every target.
    const int64_t rows = int64_t{height} * pitch;
    if (rows > kMaxInt32 - kImageBlockExtra) return nullptr;
    void* block = Allocate(static_cast<std::size_t>(rows + kImageBlockExtra));
    if (block == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // Leaves room for the slot before the header: a block at 0x1000 gives 0x1012 & ~15 = 0x1010,
    // and one at 0x1008 gives 0x1010 too, 8 bytes in.
    auto* image = reinterpret_cast<ImageHeader*>((start + kHeaderShift) & ~uintptr_t{15});
    *BlockStartSlot(image) = block;
    image->hdr = kImageHeaderMark;
    image->bpp = bpp;
    image->width = width;
    image->height = height;
    image->pitch = pitch;
    return image;
}

void ReleaseImageBlock(ImageHeader* image) {
    if (image == nullptr) return;
    // The header lies past the block's start, so the saved address is released, not image itself.
    Release(*BlockStartSlot(image));
}

}  // namespace imagelib
