// The one translation unit that compiles stb_image_write: PNG encoding into memory
// only (no file functions, no exported symbols), on the library's allocator. With
// zlib the image data comes from encode::PngDeflater and stb writes the chunks only.
//
// The encoder's growing arrays do not survive a refused allocation (they assert and
// then write past their end), and a late refusal leaks the compressed data. So its
// blocks are tracked while it runs: a refusal unwinds out of the encoder (which has
// nothing to clean up on its own frames) and every block still live is released.
#include <cstddef>
#include <memory>
#include <new>

#if IMAGELIB_FAST_CODECS
#include <libdeflate.h>
#endif
#if IMAGELIB_FAST_CODECS && IMAGELIB_WITH_ZLIB
#include <cstring>

#include "imagelib/encode/png_deflate.h"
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

TrackedBlock* BlockOf(void* bytes) {
    return static_cast<TrackedBlock*>(bytes) - 1;
}

void Link(TrackedBlock* block) {
    block->previous = nullptr;
    block->next = liveBlocks;
    if (liveBlocks != nullptr) liveBlocks->previous = block;
    liveBlocks = block;
}

void Unlink(TrackedBlock* block) {
    if (block->previous != nullptr)
        block->previous->next = block->next;
    else
        liveBlocks = block->next;
    if (block->next != nullptr) block->next->previous = block->previous;
}

void* TrackedAllocate(std::size_t bytes, void* (*allocate)(std::size_t) = Allocate) {
    auto* block = static_cast<TrackedBlock*>(allocate(sizeof(TrackedBlock) + bytes));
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

#if !IMAGELIB_WITH_ZLIB
// Measured on photographs against stb's own deflate at its default level 8:
// level 3 takes about 0.4 of its time for about 0.75 of its size; level 1 is
// little faster and larger, level 6 half again as slow for 4 % less.
constexpr int kDeflateLevel = 3;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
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
#endif

}  // namespace
}  // namespace imagelib

#if !IMAGELIB_WITH_ZLIB
#define STBIW_ZLIB_COMPRESS(data, length, outLength, level) \
    imagelib::Deflate(data, length, outLength, level)
#endif
// The chunks' CRCs by libdeflate's folding CRC: many times faster than stb's table.
#define STBIW_CRC32(buffer, length) \
    static_cast<unsigned int>(libdeflate_crc32(0, buffer, static_cast<std::size_t>(length)))
#endif  // IMAGELIB_FAST_CODECS: else stb's own deflate
#define STBIW_MALLOC(bytes) imagelib::TrackedAllocate(bytes)
#define STBIW_REALLOC(block, bytes) imagelib::TrackedReallocate(block, bytes)
#define STBIW_FREE(block) imagelib::TrackedRelease(block)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace imagelib {
namespace {

#if IMAGELIB_FAST_CODECS && IMAGELIB_WITH_ZLIB
// Gives back the unused end of a block (kept whole when that is refused).
unsigned char* Shrink(unsigned char* bytes, std::size_t size) {
    TrackedBlock* block = BlockOf(bytes);
    Unlink(block);
    auto* moved = static_cast<TrackedBlock*>(Reallocate(block, sizeof(TrackedBlock) + size));
    if (moved == nullptr) moved = block;
    Link(moved);
    return reinterpret_cast<unsigned char*>(moved + 1);
}

// The file in one block: signature, IHDR, one IDAT with the stream that
// encode::PngDeflater writes in place, IEND.
unsigned char* PngToMemory(const encode::PngRows& rows, int effort, int* outLength) {
    static constexpr int kColourType[5] = {-1, 0, 4, 2, 6};
    static constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    encode::PngDeflater deflater(rows, effort);
    const std::size_t head = 8 + 12 + 13 + 8, tail = 4 + 12;
    // The strips' room is written only as far as each strip's stream goes.
    auto* out =
        static_cast<unsigned char*>(TrackedAllocate(head + deflater.Room() + tail, AllocateSparse));
    unsigned char* o = out;
    std::memcpy(o, kSignature, 8);
    o += 8;
    stbiw__wp32(o, 13);
    stbiw__wptag(o, "IHDR");
    stbiw__wp32(o, rows.width);
    stbiw__wp32(o, rows.height);
    *o++ = 8;
    *o++ = static_cast<unsigned char>(kColourType[rows.channels]);
    *o++ = 0;
    *o++ = 0;
    *o++ = 0;
    stbiw__wpcrc(&o, 13);
    const std::size_t zlibLength = deflater.Write(o + 8);
    if (zlibLength == 0) throw EncoderOutOfMemory{};
    stbiw__wp32(o, int(zlibLength));
    stbiw__wptag(o, "IDAT");
    o += zlibLength;
    stbiw__wpcrc(&o, int(zlibLength));
    stbiw__wp32(o, 0);
    stbiw__wptag(o, "IEND");
    stbiw__wpcrc(&o, 0);
    *outLength = int(o - out);
    return Shrink(out, std::size_t(o - out));
}

unsigned char* PngToMemory(const unsigned char* pixels, int x, int y, int n, int effort,
                           int* outLength) {
    return PngToMemory({pixels, nullptr, nullptr, x, y, n}, effort, outLength);
}

unsigned char* PngToMemory(const PNGRowSource& source, int x, int y, int n, int effort,
                           int* outLength) {
    return PngToMemory({nullptr, source.stage, source.context, x, y, n}, effort, outLength);
}
#else
unsigned char* PngToMemory(const unsigned char* pixels, int x, int y, int n, int /*effort*/,
                           int* outLength) {
    return stbi_write_png_to_mem(pixels, 0, x, y, n, outLength);
}

// stb takes the whole picture: the rows staged into one block first.
unsigned char* PngToMemory(const PNGRowSource& source, int x, int y, int n, int effort,
                           int* outLength) {
    struct Deleter {
        void operator()(uint8_t* block) const { Release(block); }
    };
    const std::unique_ptr<uint8_t, Deleter> rows(
        static_cast<uint8_t*>(Allocate(std::size_t(x) * std::size_t(n) * std::size_t(y))));
    if (rows == nullptr) throw EncoderOutOfMemory{};
    source.stage(source.context, 0, y, rows.get());
    return PngToMemory(rows.get(), x, y, n, effort, outLength);
}
#endif

// EncodePNG for rows of either kind.
template <typename Rows>
EncodedPNG Encode(const Rows& rows, int32_t width, int32_t height, int32_t channels,
                  int32_t effort) {
    EncodedPNG result;
    try {
        int length = 0;
        uint8_t* bytes = PngToMemory(rows, width, height, channels, effort, &length);
        if (bytes != nullptr) {
            Unlink(BlockOf(bytes));  // the caller's now, released by ReleaseEncodedPNG
            result.bytes.reset(bytes);
            result.size = std::size_t(length);
        }
    } catch (const EncoderOutOfMemory&) {
    } catch (const std::bad_alloc&) {  // the bookkeeping's vectors
    }
    ReleaseLiveBlocks();  // what a refused allocation left behind
    return result;
}

}  // namespace

void ReleaseEncodedPNG(uint8_t* bytes) {
    if (bytes != nullptr) Release(BlockOf(bytes));
}

EncodedPNG EncodePNG(const uint8_t* rows, int32_t width, int32_t height, int32_t channels,
                     int32_t effort) {
    return Encode(rows, width, height, channels, effort);
}

EncodedPNG EncodePNG(const PNGRowSource& rows, int32_t width, int32_t height, int32_t channels,
                     int32_t effort) {
    return Encode(rows, width, height, channels, effort);
}

}  // namespace imagelib
