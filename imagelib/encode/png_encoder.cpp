// The one translation unit that compiles stb_image_write: PNG encoding into memory
// only (no file functions, no exported symbols), on the library's allocator.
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
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>
#endif

#include "imagelib/core/allocator.h"
#include "imagelib/core/run_on_threads.h"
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

#if IMAGELIB_WITH_ZLIB
// Strips of the filtered data deflated by zlib on several threads, joined into one
// zlib stream: every strip but the last ends on a sync flush (a byte boundary and
// no final block), and each starts from the 32 KiB before it as its dictionary, so
// the matches cross strip boundaries as in one stream. Measured on photographs:
// zlib's level 6 with its filtered strategy gives about libspng's default size;
// on several cores it takes less time than libdeflate's level 3 on one.
constexpr int kZlibLevel = 6;
constexpr std::size_t kStripBytes = std::size_t{1} << 20;  // no strip smaller, but the last
constexpr unsigned kMaxThreads = 16;
constexpr std::size_t kWindow = 32768;

struct Strip {
    const unsigned char* data = nullptr;
    std::size_t size = 0, dictionary = 0;  // dictionary: bytes before data
    bool last = false;
    unsigned char* out = nullptr;  // `room` bytes from Allocate
    std::size_t room = 0, outSize = 0;
    bool done = false;
};

void DeflateStrip(Strip& strip) {
    z_stream z{};
    if (deflateInit2(&z, kZlibLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
    if (strip.dictionary > 0)
        deflateSetDictionary(&z, strip.data - strip.dictionary, uInt(strip.dictionary));
    z.next_in = const_cast<unsigned char*>(strip.data);
    z.avail_in = uInt(strip.size);
    z.next_out = strip.out;
    z.avail_out = uInt(strip.room);
    const int result = deflate(&z, strip.last ? Z_FINISH : Z_SYNC_FLUSH);
    strip.done = strip.last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    strip.outSize = strip.room - z.avail_out;
    deflateEnd(&z);
}

std::vector<Strip> MakeStrips(const unsigned char* data, std::size_t length) {
    const std::size_t count = ThreadsFor(length, kStripBytes, kMaxThreads);
    std::vector<Strip> strips(count);
    const std::size_t each = length / count;
    for (std::size_t i = 0; i < count; ++i) {
        Strip& s = strips[i];
        const std::size_t start = i * each;
        s.data = data + start;
        s.size = i + 1 == count ? length - start : each;
        s.dictionary = std::min(start, kWindow);
        s.last = i + 1 == count;
    }
    return strips;
}

// The strips' output blocks, made on the calling thread (where a test's injected
// refusals count) and released on every way out.
class StripOutputs {
public:
    explicit StripOutputs(std::vector<Strip>& strips) : strips_(strips) {}
    ~StripOutputs() {
        for (const Strip& s : strips_) Release(s.out);
    }
    bool Allocate() {
        for (Strip& s : strips_) {
            s.room = deflateBound(nullptr, uLong(s.size)) + 16;  // zlib's bound for any settings
            s.out = static_cast<unsigned char*>(imagelib::Allocate(s.room));
            if (s.out == nullptr) return false;
        }
        return true;
    }

private:
    std::vector<Strip>& strips_;
};

void PutBigEndian32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// stb_image_write's zlib stream. The result is a tracked block, as stb releases it
// with STBIW_FREE.
unsigned char* Deflate(unsigned char* data, int length, int* outLength, int /*stbLevel*/) {
    std::vector<Strip> strips = MakeStrips(data, std::size_t(length));
    StripOutputs outputs(strips);
    if (!outputs.Allocate()) throw EncoderOutOfMemory{};
    RunOnThreads(strips.size(), [&strips](std::size_t i) { DeflateStrip(strips[i]); });
    bool done = true;
    std::size_t total = 2 + 4;  // zlib header, Adler-32
    for (const Strip& s : strips) done = done && s.done, total += s.outSize;
    if (!done) throw EncoderOutOfMemory{};  // zlib's own state could not be had
    auto* out = static_cast<unsigned char*>(TrackedAllocate(total));
    out[0] = 0x78, out[1] = 0x9C;  // deflate, 32 KiB window, default level
    std::size_t at = 2;
    for (const Strip& s : strips) std::memcpy(out + at, s.out, s.outSize), at += s.outSize;
    PutBigEndian32(out + at, uint32_t(adler32(1, data, uInt(length))));
    *outLength = int(total);
    return out;
}
#else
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
#endif

}  // namespace
}  // namespace imagelib

#define STBIW_ZLIB_COMPRESS(data, length, outLength, level) \
    imagelib::Deflate(data, length, outLength, level)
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
// stb's filter choice (per row, the filter whose bytes have the least sum of
// magnitudes) for rows [first, end), into `filtered` (a filter byte and the row's
// bytes per row); `line` holds one row.
void FilterRows(const unsigned char* pixels, int x, int y, int n, int first, int end,
                unsigned char* filtered, signed char* line) {
    auto* source = const_cast<unsigned char*>(pixels);
    const int rowBytes = x * n;
    for (int j = first; j < end; ++j) {
        int best = 0, bestSum = 0x7fffffff, type = 0;
        for (type = 0; type < 5; ++type) {
            stbiw__encode_png_line(source, rowBytes, x, y, j, n, type, line);
            int sum = 0;
            for (int i = 0; i < rowBytes; ++i) sum += std::abs(int(line[i]));
            if (sum < bestSum) bestSum = sum, best = type;
        }
        if (best != 4) stbiw__encode_png_line(source, rowBytes, x, y, j, n, best, line);
        unsigned char* out = filtered + std::size_t(j) * std::size_t(rowBytes + 1);
        out[0] = static_cast<unsigned char>(best);
        std::memcpy(out + 1, line, std::size_t(rowBytes));
    }
}

// stbi_write_png_to_mem with the filtering of bands of rows on several threads
// (the same choice per row, so the same file); the blocks are made on the calling
// thread, where the tracking lives.
unsigned char* PngToMemory(const unsigned char* pixels, int x, int y, int n, int* outLength) {
    static constexpr int kColourType[5] = {-1, 0, 4, 2, 6};
    const std::size_t rowBytes = std::size_t(x) * std::size_t(n);
    const int bands = int(ThreadsFor(rowBytes * std::size_t(y), kStripBytes, kMaxThreads));
    auto* filtered = static_cast<unsigned char*>(TrackedAllocate((rowBytes + 1) * std::size_t(y)));
    std::vector<signed char*> lines(static_cast<std::size_t>(bands));
    for (signed char*& line : lines) line = static_cast<signed char*>(TrackedAllocate(rowBytes));
    RunOnThreads(std::size_t(bands), [&](std::size_t band) {
        const int64_t i = int64_t(band);
        FilterRows(pixels, x, y, n, int(y * i / bands), int(y * (i + 1) / bands), filtered,
                   lines[band]);
    });
    for (signed char* line : lines) TrackedRelease(line);
    int zlibLength = 0;
    unsigned char* zlib = Deflate(filtered, int((rowBytes + 1) * std::size_t(y)), &zlibLength, 0);
    TrackedRelease(filtered);
    const int total = 8 + 12 + 13 + 12 + zlibLength + 12;
    auto* out = static_cast<unsigned char*>(TrackedAllocate(std::size_t(total)));
    static constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char* o = out;
    std::memcpy(o, kSignature, 8);
    o += 8;
    stbiw__wp32(o, 13);
    stbiw__wptag(o, "IHDR");
    stbiw__wp32(o, x);
    stbiw__wp32(o, y);
    *o++ = 8;
    *o++ = static_cast<unsigned char>(kColourType[n]);
    *o++ = 0;
    *o++ = 0;
    *o++ = 0;
    stbiw__wpcrc(&o, 13);
    stbiw__wp32(o, zlibLength);
    stbiw__wptag(o, "IDAT");
    std::memcpy(o, zlib, std::size_t(zlibLength));
    o += zlibLength;
    TrackedRelease(zlib);
    stbiw__wpcrc(&o, zlibLength);
    stbiw__wp32(o, 0);
    stbiw__wptag(o, "IEND");
    stbiw__wpcrc(&o, 0);
    *outLength = total;
    return out;
}
#else
unsigned char* PngToMemory(const unsigned char* pixels, int x, int y, int n, int* outLength) {
    return stbi_write_png_to_mem(pixels, 0, x, y, n, outLength);
}
#endif

}  // namespace

void ReleaseEncodedPNG(uint8_t* bytes) {
    if (bytes != nullptr) Release(BlockOf(bytes));
}

EncodedPNG EncodePNG(const uint8_t* rows, int32_t width, int32_t height, int32_t channels) {
    EncodedPNG result;
    try {
        int length = 0;
        uint8_t* bytes = PngToMemory(rows, width, height, channels, &length);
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

}  // namespace imagelib
