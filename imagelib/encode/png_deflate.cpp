#include "imagelib/encode/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/core/run_on_threads.h"
#include "imagelib/encode/png_filter.h"

namespace imagelib::encode {
namespace {

// Measured on photographs: zlib's level 6 with its filtered strategy gives about
// libspng's default size, and memory level 9 (a larger hash) a little less in the
// same time. Strips go to the threads one by one as these become free, so a slow
// strip (a detailed part of a photograph) or a thread the system holds back holds
// up no other; each boundary costs a few bytes, which on very compressible
// pictures 512 KiB strips already show (0.3 % larger than 1 MiB ones).
constexpr int kZlibLevel = 6;
constexpr int kZlibMemoryLevel = 9;
constexpr std::size_t kStripBytes = std::size_t{1} << 20;   // no strip smaller, but the last
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;  // rows filtered at a time
constexpr unsigned kMaxThreads = 16;
constexpr std::size_t kWindow = 32768;

struct BlockDeleter {
    void operator()(uint8_t* block) const { Release(block); }
};
using Block = std::unique_ptr<uint8_t, BlockDeleter>;

class ZStream {
public:
    ZStream() {
        ready_ =
            deflateInit2(&z_, kZlibLevel, Z_DEFLATED, -15, kZlibMemoryLevel, Z_FILTERED) == Z_OK;
    }
    ~ZStream() {
        if (ready_) deflateEnd(&z_);
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    bool ready() const { return ready_; }
    z_stream& operator*() { return z_; }

private:
    z_stream z_{};
    bool ready_ = false;
};

// One thread's share: strips taken from `next` until none is left, each filtered
// into `filtered` a chunk of rows at a time and deflated. Rows from a stage come
// into `staged`, with the row above each chunk.
class StripWorker {
public:
    StripWorker(const PngRows& rows, uint8_t* filtered, uint8_t* staged, uint8_t* out)
        : rows_(rows),
          rowBytes_(std::size_t(rows.width) * std::size_t(rows.channels)),
          filtered_(filtered),
          staged_(staged),
          out_(out) {}

    static int32_t ChunkRows(std::size_t filteredRow) {
        return int32_t(std::max<std::size_t>(1, kChunkBytes / filteredRow));
    }
    static int32_t DictionaryRows(std::size_t filteredRow) {
        return int32_t((kWindow + filteredRow - 1) / filteredRow);
    }
    // The rows a worker filters at once, at most.
    static int32_t BufferRows(std::size_t filteredRow) {
        return std::max(ChunkRows(filteredRow), DictionaryRows(filteredRow));
    }

    void Run(std::vector<PngDeflater::Strip>& strips, std::atomic<std::size_t>& next) {
        ZStream z;
        if (!z.ready()) return;  // the strips left go to the other threads
        for (std::size_t i; (i = next.fetch_add(1)) < strips.size();)
            Deflate(*z, strips[i], i + 1 == strips.size());
    }

private:
    const PngRows& rows_;
    std::size_t rowBytes_;
    uint8_t* filtered_;
    uint8_t* staged_;
    uint8_t* out_;
    FilterSimd simd_ = BestFilterSimd();

    // Rows [first, end) and the one above first, unfiltered and one after the
    // other; the address of row first.
    const uint8_t* Unfiltered(int32_t first, int32_t end) const {
        if (rows_.pixels != nullptr) return rows_.pixels + std::size_t(first) * rowBytes_;
        const int32_t from = std::max(0, first - 1);
        rows_.stage(rows_.context, from, end - from, staged_);
        return staged_ + std::size_t(first - from) * rowBytes_;
    }
    // Rows [first, end) into the filtered buffer; their length in bytes.
    std::size_t Filter(int32_t first, int32_t end) const {
        const uint8_t* row = Unfiltered(first, end);
        const std::size_t filteredRow = rowBytes_ + 1;
        for (int32_t y = first; y < end; ++y, row += rowBytes_)
            FilterPngRow(simd_, row, y > 0 ? row - rowBytes_ : nullptr, rows_.channels, rowBytes_,
                         filtered_ + std::size_t(y - first) * filteredRow);
        return std::size_t(end - first) * filteredRow;
    }

    void Deflate(z_stream& z, PngDeflater::Strip& strip, bool last) {
        deflateReset(&z);
        if (strip.firstRow > 0) {
            const int32_t from = std::max(0, strip.firstRow - DictionaryRows(rowBytes_ + 1));
            const std::size_t bytes = Filter(from, strip.firstRow), used = std::min(bytes, kWindow);
            deflateSetDictionary(&z, filtered_ + bytes - used, uInt(used));
        }
        z.next_out = out_ + strip.at;
        z.avail_out = uInt(strip.room);
        uint32_t adler = 1;
        const int32_t chunk = ChunkRows(rowBytes_ + 1);
        for (int32_t y = strip.firstRow; y < strip.endRow; y += chunk) {
            const int32_t end = std::min(strip.endRow, y + chunk);
            const std::size_t bytes = Filter(y, end);
            adler = libdeflate_adler32(adler, filtered_, bytes);
            z.next_in = filtered_;
            z.avail_in = uInt(bytes);
            const int flush = end < strip.endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            const int result = deflate(&z, flush);
            const bool ok =
                flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
            if (!ok) return;
        }
        strip.size = strip.room - z.avail_out;
        strip.adler = adler;
        strip.done = true;
    }
};

void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

}  // namespace

PngDeflater::PngDeflater(const PngRows& rows)
    : rows_(rows), filteredRow_(std::size_t(rows.width) * std::size_t(rows.channels) + 1) {
    const int32_t rowsPerStrip =
        int32_t(std::clamp<std::size_t>(kStripBytes / filteredRow_, 1, std::size_t(rows.height)));
    room_ = 2;  // the zlib header
    for (int32_t y = 0; y < rows.height; y += rowsPerStrip) {
        Strip s;
        s.firstRow = y;
        s.endRow = std::min(rows.height, y + rowsPerStrip);
        s.at = room_;
        // zlib's bound for any settings, and the sync flush's empty stored block
        s.room = deflateBound(nullptr, uLong(std::size_t(s.endRow - y) * filteredRow_)) + 16;
        room_ += s.room;
        strips_.push_back(s);
    }
    room_ += 4;  // Adler-32
}

std::size_t PngDeflater::Write(uint8_t* out) {
    // The strips do not depend on the threads: the stream is the same on any machine.
    const std::size_t threads = ThreadsFor(strips_.size(), 1, kMaxThreads);
    // Per thread, one block: the filtered rows, then (for a stage) the unfiltered ones.
    const std::size_t rows = std::size_t(StripWorker::BufferRows(filteredRow_));
    const std::size_t filteredBytes = rows * filteredRow_;
    const std::size_t stagedBytes = rows_.pixels != nullptr ? 0 : (rows + 1) * (filteredRow_ - 1);
    std::vector<Block> buffers;
    std::vector<StripWorker> workers;
    buffers.reserve(threads);
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        buffers.emplace_back(static_cast<uint8_t*>(Allocate(filteredBytes + stagedBytes)));
        uint8_t* buffer = buffers.back().get();
        if (buffer == nullptr) return 0;
        workers.emplace_back(rows_, buffer, buffer + filteredBytes, out);
    }
    std::atomic<std::size_t> next{0};
    RunOnThreads(threads, [&](std::size_t i) { workers[i].Run(strips_, next); });

    out[0] = 0x78, out[1] = 0x9C;  // deflate, 32 KiB window, default level
    std::size_t at = 2;
    uint32_t adler = 1;
    for (const Strip& s : strips_) {
        if (!s.done) return 0;  // zlib's own state could not be had
        std::memmove(out + at, out + s.at, s.size);
        at += s.size;
        const std::size_t bytes = std::size_t(s.endRow - s.firstRow) * filteredRow_;
        adler = uint32_t(adler32_combine(adler, s.adler, z_off_t(bytes)));
    }
    PutBigEndian32(out + at, adler);
    return at + 4;
}

}  // namespace imagelib::encode
