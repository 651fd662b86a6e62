// The one translation unit that compiles stb_image_write: PNG encoding into memory
// only (no file functions, no exported symbols), on the library's allocator.
//
// The encoder's growing arrays do not survive a refused allocation (they assert and
// then write past their end), and a late refusal leaks the compressed data. So its
// blocks are tracked while it runs: a refusal unwinds out of the encoder (which has
// nothing to clean up on its own frames) and every block still live is released.
#include <cstddef>
#include <memory>

#if IMAGELIB_FAST_CODECS
#include <libdeflate.h>
#endif

#include "imagelib/core/allocator.h"
#include "imagelib/encode/png_encoder.h"

namespace imagelib {
namespace {

struct alignas(std::max_align_t) TrackedBlock {
    TrackedBlock* previous;
    TrackedBlock* next;
};

struct EncoderOutOfMemory {};

// The blocks of the encoding under way.
thread_local TrackedBlock* liveBlocks = nullptr;

TrackedBlock* BlockOf(void* bytes) { return static_cast<TrackedBlock*>(bytes) - 1; }

void Link(TrackedBlock* block) {
    block->previous = nullptr;
    block->next = liveBlocks;
    if (liveBlocks != nullptr) liveBlocks->previous = block;
    liveBlocks = block;
}

void Unlink(TrackedBlock* block) {
    if (block->previous != nullptr) block->previous->next = block->next;
    else liveBlocks = block->next;
    if (block->next != nullptr) block->next->previous = block->previous;
}

void* TrackedAllocate(std::size_t bytes) {
    auto* block = static_cast<TrackedBlock*>(Allocate(sizeof(TrackedBlock) + bytes));
    if (block == nullptr) throw EncoderOutOfMemory{};
    Link(block);
    return block + 1;
}

void* TrackedReallocate(void* bytes, std::size_t size) {
    if (bytes == nullptr) return TrackedAllocate(size);
    TrackedBlock* block = BlockOf(bytes);
    Unlink(block);
    auto* moved = static_cast<TrackedBlock*>(Reallocate(block, sizeof(TrackedBlock) + size));
    if (moved == nullptr) {
        Link(block);  // still valid: released with the rest
        throw EncoderOutOfMemory{};
    }
    Link(moved);
    return moved + 1;
}

void TrackedRelease(void* bytes) {
    if (bytes == nullptr) return;
    Unlink(BlockOf(bytes));
    Release(BlockOf(bytes));
}

void ReleaseLiveBlocks() {
    while (liveBlocks != nullptr) {
        TrackedBlock* block = liveBlocks;
        liveBlocks = block->next;
        Release(block);
    }
}

}  // namespace
}  // namespace imagelib

#if IMAGELIB_FAST_CODECS
namespace imagelib {
namespace {

// Measured on photographs against stb's own deflate at its default level 8:
// level 3 takes about 0.4 of its time for about 0.75 of its size; level 1 is
// little faster and larger, level 6 half again as slow for 4 % less.
constexpr int kDeflateLevel = 3;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// stb_image_write's zlib stream, made by libdeflate: faster and smaller than
// stb's own. The result is a tracked block, as stb releases it with STBIW_FREE.
unsigned char* Deflate(unsigned char* data, int length, int* outLength, int /*stbLevel*/) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor) throw EncoderOutOfMemory{};
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), std::size_t(length));
    auto* out = static_cast<unsigned char*>(TrackedAllocate(bound));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), data, std::size_t(length), out, bound);
    *outLength = static_cast<int>(size);
    return out;
}

}  // namespace
}  // namespace imagelib

#define STBIW_ZLIB_COMPRESS(data, length, outLength, level) \
    imagelib::Deflate(data, length, outLength, level)
#endif  // IMAGELIB_FAST_CODECS: else stb's own deflate
#define STBIW_MALLOC(bytes) imagelib::TrackedAllocate(bytes)
#define STBIW_REALLOC(block, bytes) imagelib::TrackedReallocate(block, bytes)
#define STBIW_FREE(block) imagelib::TrackedRelease(block)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace imagelib {

void ReleaseEncodedPNG(uint8_t* bytes) {
    if (bytes != nullptr) Release(BlockOf(bytes));
}

EncodedPNG EncodePNG(const uint8_t* rows, int32_t width, int32_t height, int32_t channels) {
    EncodedPNG result;
    try {
        int length = 0;
        uint8_t* bytes = stbi_write_png_to_mem(rows, 0, width, height, channels, &length);
        if (bytes != nullptr) {
            Unlink(BlockOf(bytes));  // the caller's now, released by ReleaseEncodedPNG
            result.bytes.reset(bytes);
            result.size = std::size_t(length);
        }
    } catch (const EncoderOutOfMemory&) {
    }
    ReleaseLiveBlocks();  // what a refused allocation left behind
    return result;
}

}  // namespace imagelib
