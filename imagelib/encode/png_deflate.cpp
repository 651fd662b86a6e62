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
#include "imagelib/encode/png_run_deflate.h"

namespace imagelib::encode {
namespace {

// Measured on photographs: zlib's level 6 with its filtered strategy gives about
// libspng's default size, and memory level 9 (a larger hash) a little less in the
// same time. Strips go to the threads one by one as these become free, so a slow
// strip (a detailed part of a photograph) or a thread the system holds back holds
// up no other; each boundary costs a few bytes, which on very compressible
// pictures 512 KiB strips already show (0.3 % larger than 1 MiB ones).
//
// A photograph's filtered bytes repeat little beyond runs: the run coder
// (png_run_deflate.h) makes them 5 % smaller than zlib's level 6 in a fifth of
// its time, while smooth or drawn pictures gain from zlib's matches. Each strip
// tries both on its first chunk of rows and is made by the smaller: a choice
// made from the pixels alone, so the stream never depends on the threads.
constexpr int kZlibMemoryLevel = 9;
constexpr std::size_t kStripBytes = std::size_t{1} << 20;   // no strip smaller, but the last
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;  // rows filtered at a time
constexpr unsigned kMaxThreads = 16;
constexpr std::size_t kWindow = 32768;
// The smallest effort: libdeflate's strongest level, on the whole image at once.
constexpr int kSmallestLevel = 12;

struct BlockDeleter {
    void operator()(uint8_t* block) const { Release(block); }
};
using Block = std::unique_ptr<uint8_t, BlockDeleter>;

class ZStream {
public:
    explicit ZStream(int level) {
        ready_ = deflateInit2(&z_, level, Z_DEFLATED, -15, kZlibMemoryLevel, Z_FILTERED) == Z_OK;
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
// into `staged`, with the row above each chunk; `trial` takes the two trial
// streams of a strip's first chunk.
class StripWorker {
public:
    struct Buffers {
        uint8_t* filtered;
        uint8_t* staged;
        uint8_t* trial;
    };

    StripWorker(const PngRows& rows, int effort, const Buffers& buffers, uint8_t* out)
        : rows_(rows),
          effort_(effort),
          rowBytes_(std::size_t(rows.width) * std::size_t(rows.channels)),
          buffers_(buffers),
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
    // The room the trial streams of one chunk take.
    static std::size_t TrialBytes(std::size_t filteredRow) {
        const std::size_t chunk = std::size_t(ChunkRows(filteredRow)) * filteredRow;
        return std::max<std::size_t>(RunDeflater::Bound(chunk),
                                     deflateBound(nullptr, uLong(chunk)));
    }

    void Run(std::vector<PngDeflater::Strip>& strips, std::atomic<std::size_t>& next) {
        ZStream z(std::clamp(effort_, 1, 9));
        if (!z.ready()) return;  // the strips left go to the other threads
        for (std::size_t i; (i = next.fetch_add(1)) < strips.size();) {
            PngDeflater::Strip& strip = strips[i];
            const bool last = i + 1 == strips.size();
            if (effort_ <= kRunsOnly || RunsWin(*z, strip))
                DeflateRuns(strip, last);
            else
                DeflateZlib(*z, strip, last);
        }
    }

    // Rows [first, end) filtered into `dest`; their length in bytes.
    std::size_t Filter(int32_t first, int32_t end, uint8_t* dest) const {
        const uint8_t* row = Unfiltered(first, end);
        const std::size_t filteredRow = rowBytes_ + 1;
        for (int32_t y = first; y < end; ++y, row += rowBytes_)
            FilterPngRow(simd_, row, y > 0 ? row - rowBytes_ : nullptr, rows_.channels, rowBytes_,
                         dest + std::size_t(y - first) * filteredRow);
        return std::size_t(end - first) * filteredRow;
    }

    static constexpr int kRunsOnly = 1;  // efforts up to this use the run coder only

private:
    const PngRows& rows_;
    int effort_;
    std::size_t rowBytes_;
    Buffers buffers_;
    uint8_t* out_;
    FilterSimd simd_ = BestFilterSimd();

    // Rows [first, end) and the one above first, unfiltered and one after the
    // other; the address of row first.
    const uint8_t* Unfiltered(int32_t first, int32_t end) const {
        if (rows_.pixels != nullptr) return rows_.pixels + std::size_t(first) * rowBytes_;
        const int32_t from = std::max(0, first - 1);
        rows_.stage(rows_.context, from, end - from, buffers_.staged);
        return buffers_.staged + std::size_t(first - from) * rowBytes_;
    }
    std::size_t Filter(int32_t first, int32_t end) const {
        return Filter(first, end, buffers_.filtered);
    }
    int32_t ChunkEnd(const PngDeflater::Strip& strip, int32_t y) const {
        return std::min(strip.endRow, y + ChunkRows(rowBytes_ + 1));
    }

    // Whether the run coder makes the strip's first chunk no larger than zlib does.
    bool RunsWin(z_stream& z, const PngDeflater::Strip& strip) {
        const std::size_t bytes = Filter(strip.firstRow, ChunkEnd(strip, strip.firstRow));
        RunDeflater runs(buffers_.trial);
        runs.Add(buffers_.filtered, bytes);
        const std::size_t runBytes = runs.Finish(false);
        deflateReset(&z);
        z.next_in = buffers_.filtered;
        z.avail_in = uInt(bytes);
        z.next_out = buffers_.trial;
        z.avail_out = uInt(runBytes);  // zlib wins only by fitting in less
        return deflate(&z, Z_FINISH) != Z_STREAM_END;
    }

    void DeflateRuns(PngDeflater::Strip& strip, bool last) {
        RunDeflater runs(out_ + strip.at);
        uint32_t adler = 1;
        for (int32_t y = strip.firstRow; y < strip.endRow; y = ChunkEnd(strip, y)) {
            const std::size_t bytes = Filter(y, ChunkEnd(strip, y));
            adler = libdeflate_adler32(adler, buffers_.filtered, bytes);
            runs.Add(buffers_.filtered, bytes);
        }
        strip.size = runs.Finish(last);
        strip.adler = adler;
        strip.done = true;
    }

    void DeflateZlib(z_stream& z, PngDeflater::Strip& strip, bool last) {
        deflateReset(&z);
        if (strip.firstRow > 0) {
            const int32_t from = std::max(0, strip.firstRow - DictionaryRows(rowBytes_ + 1));
            const std::size_t bytes = Filter(from, strip.firstRow), used = std::min(bytes, kWindow);
            deflateSetDictionary(&z, buffers_.filtered + bytes - used, uInt(used));
        }
        z.next_out = out_ + strip.at;
        z.avail_out = uInt(strip.room);
        uint32_t adler = 1;
        for (int32_t y = strip.firstRow; y < strip.endRow; y = ChunkEnd(strip, y)) {
            const int32_t end = ChunkEnd(strip, y);
            const std::size_t bytes = Filter(y, end);
            adler = libdeflate_adler32(adler, buffers_.filtered, bytes);
            z.next_in = buffers_.filtered;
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

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

}  // namespace

PngDeflater::PngDeflater(const PngRows& rows, int effort)
    : rows_(rows),
      effort_(std::clamp(effort, 0, kSmallest)),
      filteredRow_(std::size_t(rows.width) * std::size_t(rows.channels) + 1) {
    const std::size_t filtered = filteredRow_ * std::size_t(rows.height);
    if (effort_ == kSmallest) {
        room_ = libdeflate_zlib_compress_bound(nullptr, filtered);
        return;
    }
    const int32_t rowsPerStrip =
        int32_t(std::clamp<std::size_t>(kStripBytes / filteredRow_, 1, std::size_t(rows.height)));
    room_ = 2;  // the zlib header
    for (int32_t y = 0; y < rows.height; y += rowsPerStrip) {
        Strip s;
        s.firstRow = y;
        s.endRow = std::min(rows.height, y + rowsPerStrip);
        s.at = room_;
        // zlib's bound for any settings, and the sync flush's empty stored block
        const std::size_t bytes = std::size_t(s.endRow - y) * filteredRow_;
        s.room = std::max(deflateBound(nullptr, uLong(bytes)) + 16, RunDeflater::Bound(bytes));
        room_ += s.room;
        strips_.push_back(s);
    }
    room_ += 4;  // Adler-32
}

std::size_t PngDeflater::Write(uint8_t* out) {
    return effort_ == kSmallest ? WriteWhole(out) : WriteStrips(out);
}

// All rows filtered into one block and deflated at once, on the calling thread.
std::size_t PngDeflater::WriteWhole(uint8_t* out) {
    const std::size_t filteredBytes = filteredRow_ * std::size_t(rows_.height);
    const std::size_t stagedBytes =
        rows_.pixels != nullptr ? 0 : std::size_t(rows_.height + 1) * (filteredRow_ - 1);
    const Block buffer(static_cast<uint8_t*>(Allocate(filteredBytes + stagedBytes)));
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kSmallestLevel));
    if (buffer == nullptr || compressor == nullptr) return 0;
    StripWorker worker(rows_, kSmallest, {buffer.get(), buffer.get() + filteredBytes, nullptr},
                       out);
    worker.Filter(0, rows_.height, buffer.get());
    return libdeflate_zlib_compress(compressor.get(), buffer.get(), filteredBytes, out, room_);
}

std::size_t PngDeflater::WriteStrips(uint8_t* out) {
    // The strips do not depend on the threads: the stream is the same on any machine.
    const std::size_t threads = ThreadsFor(strips_.size(), 1, kMaxThreads);
    // Per thread, one block: the filtered rows, the trial streams, then (for a
    // stage) the unfiltered rows.
    const std::size_t rows = std::size_t(StripWorker::BufferRows(filteredRow_));
    const std::size_t filteredBytes = rows * filteredRow_;
    const std::size_t trialBytes = StripWorker::TrialBytes(filteredRow_);
    const std::size_t stagedBytes = rows_.pixels != nullptr ? 0 : (rows + 1) * (filteredRow_ - 1);
    std::vector<Block> buffers;
    std::vector<StripWorker> workers;
    buffers.reserve(threads);
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        buffers.emplace_back(
            static_cast<uint8_t*>(Allocate(filteredBytes + trialBytes + stagedBytes)));
        uint8_t* buffer = buffers.back().get();
        if (buffer == nullptr) return 0;
        workers.emplace_back(rows_, effort_,
                             StripWorker::Buffers{buffer, buffer + filteredBytes + trialBytes,
                                                  buffer + filteredBytes},
                             out);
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
