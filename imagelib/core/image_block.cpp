#include "imagelib/core/image_block.h"

#include <cstring>
#include <limits>

#include "imagelib/core/allocator.h"

namespace imagelib {
namespace {
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr uintptr_t kHeaderShift = 18;
// libjpeg-turbo's AVX2 colour conversion writes a row that starts on a 32-byte
// boundary with non-temporal stores. Rows of fewer bytes than this would have
// stayed in the cache: they start 16 past the boundary (AllocateOffBoundary),
// 6 % of a 0.6 MP JPEG's decode. Larger ones go out to memory either way, and the
// stores that bypass the cache are then 3 % faster: they start where the heap
// puts them, on the boundary for a block it maps.
constexpr int64_t kRowsKeptInCache = int64_t{8} << 20;

void** BlockStartSlot(ImageHeader* image) {
    return reinterpret_cast<void**>(image) - 1;
}

// The bytes of a block for height rows of pitch bytes, or -1 when the block (or
// the image's described size, header plus rows, a signed 32-bit value) does not fit
// on every target.
int64_t BlockBytes(int32_t pitch, int32_t height) {
    if (pitch < 0 || height < 1) return -1;
    const int64_t rows = int64_t{height} * pitch;
    return rows > kMaxInt32 - kImageBlockExtra ? -1 : rows + kImageBlockExtra;
}

// Where the header of a block goes: (start + 18) with the four low bits cleared.
ImageHeader* HeaderOf(void* block) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<ImageHeader*>((start + kHeaderShift) & ~uintptr_t{15});
}

ImageHeader* WriteHeader(void* block, int32_t width, int32_t height, int32_t bpp, int32_t pitch) {
    ImageHeader* image = HeaderOf(block);
    *BlockStartSlot(image) = block;
    image->hdr = kImageHeaderMark;
    image->bpp = bpp;
    image->width = width;
    image->height = height;
    image->pitch = pitch;
    return image;
}
}  // namespace

int32_t ImagePitch(int32_t width, int32_t bpp) {
    if (width < 1 || bpp < 1) return -1;
    const int64_t pitch = (int64_t{width} * bpp + 15) & ~int64_t{15};
    return pitch > kMaxInt32 ? -1 : static_cast<int32_t>(pitch);
}

ImageHeader* AllocateImageBlock(int32_t width, int32_t height, int32_t bpp, std::size_t room) {
    const int32_t pitch = ImagePitch(width, bpp);
    const int64_t bytes = BlockBytes(pitch, height);
    if (bytes < 0 || room > std::size_t{INT32_MAX}) return nullptr;
    const std::size_t blockBytes = static_cast<std::size_t>(bytes) + room;
    void* block = bytes < kRowsKeptInCache ? AllocateOffBoundary(blockBytes) : Allocate(blockBytes);
    return block == nullptr ? nullptr : WriteHeader(block, width, height, bpp, pitch);
}

bool PackedRowsFitImageBlock(int32_t width, int32_t height) {
    const int32_t pitch = ImagePitch(width, 4);
    return pitch >= 0 && int64_t{pitch} == int64_t{width} * 4 && BlockBytes(pitch, height) >= 0;
}

ImageHeader* AdoptPixelsAsImageBlock(void* packedRows, int32_t width, int32_t height,
                                     PixelMove move) {
    if (!PackedRowsFitImageBlock(width, height)) {
        Release(packedRows);
        return nullptr;
    }
    const int32_t pitch = width * 4;
    const std::size_t bytes = static_cast<std::size_t>(BlockBytes(pitch, height));
    void* block = Reallocate(packedRows, bytes);
    if (block == nullptr) {
        Release(packedRows);
        return nullptr;
    }
    // The rows go up to their place after the header before the header is written
    // over their first bytes.
    move(ImagePixels(HeaderOf(block)), static_cast<const uint8_t*>(block),
         std::size_t(width) * std::size_t(height));
    return WriteHeader(block, width, height, 4, pitch);
}

ImageHeader* ShrinkImageBlock(ImageHeader* image) {
    uint8_t* const start = static_cast<uint8_t*>(*BlockStartSlot(image));
    const std::ptrdiff_t offset = reinterpret_cast<uint8_t*>(image) - start;
    const int32_t width = image->width, height = image->height, bpp = image->bpp;
    const int32_t pitch = image->pitch;
    const std::size_t bytes = static_cast<std::size_t>(BlockBytes(pitch, height));
    if (DropTail(start, bytes)) return image;
    uint8_t* const block = static_cast<uint8_t*>(Reallocate(start, bytes));
    if (block == nullptr) return image;
    // A moved block may want its header at another offset from its start: the
    // header's slot, the header and the rows move there together.
    ImageHeader* const moved = HeaderOf(block);
    const std::ptrdiff_t newOffset = reinterpret_cast<uint8_t*>(moved) - block;
    if (newOffset != offset)
        std::memmove(block + newOffset - sizeof(void*), block + offset - sizeof(void*),
                     sizeof(void*) + sizeof(ImageHeader) + std::size_t(height) * pitch);
    return WriteHeader(block, width, height, bpp, pitch);
}

void ReleaseImageBlock(ImageHeader* image) {
    if (image == nullptr) return;
    Release(*BlockStartSlot(image));
}

}  // namespace imagelib
