#include "imagelib/encode/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/core/run_on_threads.h"
#include "imagelib/encode/png_deflate_joint.h"
#include "imagelib/encode/png_filter.h"
#include "imagelib/encode/png_run_deflate.h"

namespace imagelib::encode {
namespace {

// Strips go to the threads one by one as these become free, so a slow strip (a
// detailed part of a photograph) or a thread the system holds back holds up no
// other; each boundary costs a few bytes (no match reaches into the strip before).
//
// A photograph's filtered bytes repeat little beyond runs: the run coder
// (png_run_deflate.h) makes them 5 % smaller than zlib's level 6 in a tenth of its
// time. Smooth or drawn pictures gain from matches: three samples of each strip
// show whether they pay (a photograph's do not, a smooth one's or text's do), and
// where they do, libdeflate makes the strip's stream (level 7 at the default
// effort: about libspng's size at a third of its time, where level 6 is 3 %
// larger). The fastest efforts filter every row by Up (no choice to make) and
// use the run coder alone, with repeats where samples show they pay (text and
// icons). The choices come from the pixels alone, so the stream never depends
// on the threads.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;   // no strip smaller, but the last
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;  // rows filtered at a time
constexpr std::size_t kMatchesPayAbove = 4;                 // runs leaving under 1/4 of the bytes
// The samples tried so far decide where libdeflate makes them a 20th smaller
// than runs do, or runs a tenth smaller (a drawn picture's parts differ more).
constexpr std::size_t kSureMatches = 20, kSureRuns = 10;
constexpr std::size_t kSamples = 3, kSampleBytes = std::size_t{32} << 10;
constexpr std::size_t kRepeatPieces = 16, kRepeatPieceBytes = 1024;
constexpr std::size_t kRepeatsPayBelow = 16;  // repeats making the samples 1/16 smaller
constexpr unsigned kMaxThreads = 16;
// The smallest effort: libdeflate's strongest level, on the whole image at once.
constexpr int kSmallestLevel = 12;

using Block = std::unique_ptr<uint8_t, BlockReleaser>;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

int32_t RowsPerStrip(std::size_t filteredRow, int32_t height) {
    return int32_t(std::clamp<std::size_t>(kStripBytes / filteredRow, 1, std::size_t(height)));
}

// One thread's share: strips taken from `next` until none is left, each filtered
// whole into `filtered` (a chunk of rows at a time: rows from a stage come into
// `staged`, with the row above each chunk) and deflated; the samples' streams go
// to `trial`.
class StripWorker {
public:
    struct Buffers {
        uint8_t* filtered;
        uint8_t* staged;
        uint8_t* trial;
        void* scratch;  // the run coder's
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
    // libdeflate's room for a sample of `bytes`.
    static std::size_t TrialBytes(std::size_t bytes) {
        return libdeflate_deflate_compress_bound(nullptr, bytes) + kJointBytes;
    }

    void Run(std::vector<PngDeflater::Strip>& strips, std::atomic<std::size_t>& next) {
        if (effort_ > kRunsOnly) {
            compressor_.reset(libdeflate_alloc_compressor(effort_ + 1));
            if (!compressor_) return;  // the strips left go to the other threads
        }
        for (std::size_t i; (i = next.fetch_add(1)) < strips.size();)
            Deflate(strips[i], i + 1 == strips.size());
    }

    // Rows [first, end) filtered into `dest`, one after the other; their length.
    std::size_t Filter(int32_t first, int32_t end, uint8_t* dest) const {
        const std::size_t filteredRow = rowBytes_ + 1;
        for (int32_t y = first; y < end;) {
            const int32_t chunkEnd = std::min(end, y + ChunkRows(filteredRow));
            const uint8_t* row = Unfiltered(y, chunkEnd);
            for (; y < chunkEnd; ++y, row += rowBytes_, dest += filteredRow) {
                const uint8_t* prior = y > 0 ? row - rowBytes_ : nullptr;
                if (effort_ > kRunsOnly)
                    FilterPngRow(simd_, row, prior, rows_.channels, rowBytes_, dest);
                else  // no choice to make: Up, which costs least and suits runs
                    FilterPngRowAs(simd_, y > 0 ? kFilterUp : kFilterSub, row, prior,
                                   rows_.channels, rowBytes_, dest);
            }
        }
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
    Compressor compressor_;

    // Rows [first, end) and the one above first, unfiltered and one after the
    // other; the address of row first.
    const uint8_t* Unfiltered(int32_t first, int32_t end) const {
        if (rows_.pixels != nullptr) return rows_.pixels + std::size_t(first) * rowBytes_;
        const int32_t from = std::max(0, first - 1);
        rows_.stage(rows_.context, from, end - from, buffers_.staged);
        return buffers_.staged + std::size_t(first - from) * rowBytes_;
    }

    // Whether matches pay on the strip: on samples of it (its start, middle and
    // end), the run coder leaves a quarter of the bytes or less (a photograph's
    // filtered rows leave more) and libdeflate makes them smaller still. The
    // samples are tried one after the other until they leave no doubt.
    bool MatchesPay(const uint8_t* filtered, std::size_t bytes) {
        const std::size_t piece = std::min(kSampleBytes, bytes / kSamples);
        if (piece == 0) return false;
        const auto sample = [&](std::size_t k) {
            return filtered + (bytes - piece) * k / (kSamples - 1);
        };
        std::size_t runBytes[kSamples] = {}, runTotal = 0;
        for (std::size_t k = 0; k < kSamples; ++k) {
            RunDeflater runs(buffers_.trial, buffers_.scratch);
            runs.Add(sample(k), piece);
            runTotal += runBytes[k] = runs.Finish(true);
        }
        if (runTotal * kMatchesPayAbove > piece * kSamples) return false;
        std::size_t runSoFar = 0, matchSoFar = 0;
        for (std::size_t k = 0; k < kSamples; ++k) {
            runSoFar += runBytes[k];
            matchSoFar += libdeflate_deflate_compress(compressor_.get(), sample(k), piece,
                                                      buffers_.trial, TrialBytes(piece));
            if (matchSoFar * kSureMatches < runSoFar * (kSureMatches - 1)) return true;
            if (matchSoFar * (kSureRuns - 1) > runSoFar * kSureRuns) return false;
        }
        return matchSoFar < runSoFar;
    }

    // Whether repeats pay on the strip, at the fastest efforts: on samples of it,
    // the run coder's stream is smaller with them than without (on a drawn
    // picture's text and icons; a photograph's filtered bytes repeat by chance,
    // in short matches that cost more than the bytes they stand for).
    bool RepeatsPay(const uint8_t* filtered, std::size_t bytes) {
        const std::size_t piece = std::min(kRepeatPieceBytes, bytes / kRepeatPieces);
        if (piece == 0) return false;
        // The pieces, spread over the strip, side by side after the samples' stream.
        uint8_t* pieces = buffers_.trial + RunDeflater::Bound(kRepeatPieces * piece);
        for (std::size_t k = 0; k < kRepeatPieces; ++k)
            std::memcpy(pieces + k * piece, filtered + (bytes - piece) * k / (kRepeatPieces - 1),
                        piece);
        std::size_t sizes[2] = {};
        for (const bool repeats : {false, true}) {
            RunDeflater runs(buffers_.trial, buffers_.scratch, repeats);
            runs.Add(pieces, kRepeatPieces * piece);
            sizes[repeats] = runs.Finish(true);
        }
        return sizes[1] * kRepeatsPayBelow < sizes[0] * (kRepeatsPayBelow - 1);
    }

    // The strip by libdeflate, ended for the next strip; false where its stream
    // does not fit the strip's room (the run coder's bound).
    bool DeflateMatching(PngDeflater::Strip& strip, const uint8_t* filtered, std::size_t bytes,
                         bool last) {
        uint8_t* out = out_ + strip.at;
        std::size_t size = libdeflate_deflate_compress(compressor_.get(), filtered, bytes, out,
                                                       strip.room - kJointBytes);
        if (size != 0 && !last) size = EndWithoutFinalBlock(out, size);
        strip.size = size;
        return size != 0;
    }

    void Deflate(PngDeflater::Strip& strip, bool last) {
        const uint8_t* filtered = buffers_.filtered;
        const std::size_t bytes = Filter(strip.firstRow, strip.endRow, buffers_.filtered);
        strip.adler = libdeflate_adler32(1, filtered, bytes);
        strip.done = true;
        if (compressor_ && MatchesPay(filtered, bytes) &&
            DeflateMatching(strip, filtered, bytes, last))
            return;
        const bool repeats = effort_ <= kRunsOnly && RepeatsPay(filtered, bytes);
        RunDeflater runs(out_ + strip.at, buffers_.scratch, repeats);
        runs.Add(filtered, bytes);
        strip.size = runs.Finish(last);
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
    const int32_t rowsPerStrip = RowsPerStrip(filteredRow_, rows.height);
    room_ = 2;  // the zlib header
    for (int32_t y = 0; y < rows.height; y += rowsPerStrip) {
        Strip s;
        s.firstRow = y;
        s.endRow = std::min(rows.height, y + rowsPerStrip);
        s.at = room_;
        s.room = RunDeflater::Bound(std::size_t(s.endRow - y) * filteredRow_);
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
    const std::size_t chunk = std::size_t(StripWorker::ChunkRows(filteredRow_));
    const std::size_t stagedBytes = rows_.pixels != nullptr ? 0 : (chunk + 1) * (filteredRow_ - 1);
    const Block buffer(static_cast<uint8_t*>(Allocate(filteredBytes + stagedBytes)));
    const Compressor compressor(libdeflate_alloc_compressor(kSmallestLevel));
    if (buffer == nullptr || compressor == nullptr) return 0;
    const StripWorker worker(rows_, kSmallest,
                             {buffer.get(), buffer.get() + filteredBytes, nullptr, nullptr}, out);
    worker.Filter(0, rows_.height, buffer.get());
    return libdeflate_zlib_compress(compressor.get(), buffer.get(), filteredBytes, out, room_);
}

std::size_t PngDeflater::WriteStrips(uint8_t* out) {
    // The strips do not depend on the threads: the stream is the same on any machine.
    const std::size_t threads = ThreadsFor(strips_.size(), 1, kMaxThreads);
    // Per thread, one block: the run coder's scratch, a strip's filtered rows, the
    // samples (and their streams), then (for a stage) a chunk of unfiltered rows.
    const std::size_t stripBytes =
        std::size_t(RowsPerStrip(filteredRow_, rows_.height)) * filteredRow_;
    const std::size_t trialBytes =
        effort_ > StripWorker::kRunsOnly
            ? std::max(StripWorker::TrialBytes(kSampleBytes), RunDeflater::Bound(kSampleBytes))
            : RunDeflater::Bound(kRepeatPieces * kRepeatPieceBytes) +
                  kRepeatPieces * kRepeatPieceBytes;
    const std::size_t scratchBytes =
        (RunDeflater::ScratchBytes(stripBytes, effort_ <= StripWorker::kRunsOnly) + 63) / 64 * 64;
    const std::size_t chunk = std::size_t(StripWorker::ChunkRows(filteredRow_));
    const std::size_t stagedBytes = rows_.pixels != nullptr ? 0 : (chunk + 1) * (filteredRow_ - 1);
    std::vector<Block> buffers;
    std::vector<StripWorker> workers;
    buffers.reserve(threads);
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        buffers.emplace_back(
            static_cast<uint8_t*>(Allocate(scratchBytes + stripBytes + trialBytes + stagedBytes)));
        uint8_t* scratch = buffers.back().get();
        if (scratch == nullptr) return 0;
        uint8_t* buffer = scratch + scratchBytes;
        workers.emplace_back(rows_, effort_,
                             StripWorker::Buffers{buffer, buffer + stripBytes + trialBytes,
                                                  buffer + stripBytes, scratch},
                             out);
    }
    std::atomic<std::size_t> next{0};
    RunOnThreads(threads, [&](std::size_t i) { workers[i].Run(strips_, next); });

    out[0] = 0x78, out[1] = 0x9C;  // deflate, 32 KiB window, default level
    std::size_t at = 2;
    uint32_t adler = 1;
    for (const Strip& s : strips_) {
        if (!s.done) return 0;  // libdeflate's compressor could not be had
        std::memmove(out + at, out + s.at, s.size);
        at += s.size;
        const std::size_t bytes = std::size_t(s.endRow - s.firstRow) * filteredRow_;
        adler = uint32_t(adler32_combine(adler, s.adler, z_off_t(bytes)));
    }
    PutBigEndian32(out + at, adler);
    return at + 4;
}

}  // namespace imagelib::encode
