// PNG encoding into memory, on the library's allocator. With zlib the file is
// written here: IHDR, one IDAT with the stream that encode::PngDeflater makes,
// IEND. Without it stb_image_write encodes (stb_image_write.cpp).
//
// The encoders' blocks are tracked while they run: stb's growing arrays do not
// survive a refused allocation, and a late refusal would leak the compressed
// data. A refusal unwinds out of the encoder (which has nothing to clean up on
// its own frames) and every block still live is released.
#include <cstddef>
#include <memory>
#include <new>

#include "imagelib/core/allocator.h"
#include "imagelib/core/byte_order.h"
#include "imagelib/encode/png_encoder.h"
#include "imagelib/encode/stb_image_write.h"

#if !IMAGELIB_PNG_BY_STB
#include <cstring>

#include "imagelib/encode/png_chunk.h"
#include "imagelib/encode/png_deflate.h"
#endif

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

#if IMAGELIB_PNG_BY_STB  // stb's growing arrays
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
#endif

void ReleaseLiveBlocks() {
    while (liveBlocks != nullptr) {
        TrackedBlock* block = liveBlocks;
        liveBlocks = block->next;
        Release(block);
    }
}

}  // namespace
}  // namespace imagelib

#if IMAGELIB_PNG_BY_STB
namespace imagelib::stb {

void* EncoderAllocate(std::size_t bytes) {
    return TrackedAllocate(bytes);
}
void* EncoderReallocate(void* block, std::size_t bytes) {
    return TrackedReallocate(block, bytes);
}
void EncoderRelease(void* block) {
    TrackedRelease(block);
}
void EncoderOutOfMemory() {
    throw imagelib::EncoderOutOfMemory{};
}

}  // namespace imagelib::stb
#endif

namespace imagelib {
namespace {

#if !IMAGELIB_PNG_BY_STB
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
    std::memcpy(out, kSignature, 8);
    unsigned char* header = out + 8 + 8;
    StoreBe32(header, uint32_t(rows.width));
    StoreBe32(header + 4, uint32_t(rows.height));
    const unsigned char rest[5] = {8, static_cast<unsigned char>(kColourType[rows.channels]), 0, 0,
                                   0};
    std::memcpy(header + 8, rest, 5);
    unsigned char* o = encode::FramePngChunk(out + 8, "IHDR", 13);
    const std::size_t zlibLength = deflater.Write(o + 8);
    if (zlibLength == 0) throw EncoderOutOfMemory{};
    o = encode::FramePngChunk(o, "IDAT", uint32_t(zlibLength));
    o = encode::FramePngChunk(o, "IEND", 0);
    *outLength = int(o - out);
    return Shrink(out, std::size_t(o - out));
}

unsigned char* PngToMemory(const unsigned char* pixels, int x, int y, int n, int effort,
                           int* outLength) {
    return PngToMemory({pixels, nullptr, nullptr, x, y, n}, effort, outLength);
}

void ReadRows(const void* source, int32_t first, int32_t count, uint8_t* dest) {
    const auto& rows = *static_cast<const encode::RowSource*>(source);
    rows.Read(first, count, dest, rows.RowBytes());
}

unsigned char* PngToMemory(const encode::RowSource& source, int x, int y, int n, int effort,
                           int* outLength) {
    return PngToMemory({nullptr, ReadRows, &source, x, y, n}, effort, outLength);
}
#else
unsigned char* PngToMemory(const unsigned char* pixels, int x, int y, int n, int /*effort*/,
                           int* outLength) {
    return stb::WritePngToMemory(pixels, x, y, n, outLength);
}

// stb takes the whole picture: the rows staged into one block first.
unsigned char* PngToMemory(const encode::RowSource& source, int x, int y, int n, int effort,
                           int* outLength) {
    const encode::PulledRows rows(source);
    if (!rows) throw EncoderOutOfMemory{};
    return PngToMemory(rows.Pixels().rows, x, y, n, effort, outLength);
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

EncodedPNG EncodePNG(const encode::RowSource& rows, int32_t effort) {
    return Encode(rows, rows.Width(), rows.Height(), rows.Channels(), effort);
}

}  // namespace imagelib
