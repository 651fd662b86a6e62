// libjpeg's memory manager would give the coefficients of a multi-scan JPEG blocks
// of their own beside the rows. Its three calls for those arrays are replaced here:
// the arrays are laid out iMCU row by iMCU row at the top of the room behind the
// rows, so far up that when the output pass writes the rows of iMCU row j + 4 the
// coefficients of iMCU row j are still untouched (block smoothing reads two iMCU
// rows either side of the one it decodes; the upsampler's context keeps the output
// one behind). A target that keeps no room gets them in a block of their own.
#include "imagelib/decode/jpeg_rows.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {
namespace {

// The rows of iMCU row j + 4 may cover the coefficients of iMCU row j (see above).
constexpr int64_t kIMcuRowsAhead = 4;
constexpr int64_t kArrayAlignment = 64;
// Rows handed to one jpeg_read_scanlines: an iMCU row's worth at most.
constexpr int kRowsPerRead = 32;

// One coefficient array the decoder asked for: rowCount rows of blocksWide blocks.
struct CoefficientArray {
    int64_t blocksWide = 0, rowCount = 0;
    JBLOCKARRAY rows = nullptr;
};

// What the callbacks share, reached through client_data.
struct Decoding {
    ImageTarget* target = nullptr;
    int32_t width = 0, height = 0;
    uint8_t* rows = nullptr;
    int32_t pitch = 0;
    bool cmyk = false;
    const char* damage = nullptr;
    const char* refusal = text::kCorruptJpeg;  // set on the way out of a failed decode
    bool declined = false;
    // A single-scan frame's rows, to a target taking bands: the band, its height,
    // and the first row of the band being decoded.
    uint8_t* band = nullptr;
    int32_t bandHeight = 0;
    int64_t bandStart = 0;
    CoefficientArray arrays[MAX_COMPONENTS];
    int arrayCount = 0;
    std::unique_ptr<void, BlockReleaser> ownBlock;  // the arrays, for a target without room
    void (*realizeOthers)(j_common_ptr) = nullptr;
    std::jmp_buf escape;
};

Decoding& Of(j_common_ptr cinfo) {
    return *static_cast<Decoding*>(cinfo->client_data);
}

[[noreturn]] void Escape(j_common_ptr cinfo) {
    std::longjmp(Of(cinfo).escape, 1);
}

// Warnings (data cut short, say) are counted and their kind kept, never printed.
void CountWarning(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    ++cinfo->err->num_warnings;
    const char*& damage = Of(cinfo).damage;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        damage = text::kJpegEndsEarly;
    else if (damage == nullptr)
        damage = text::kJpegDamagedData;
}

// libjpeg's scaling by 1/2, 1/4 or 1/8: the smallest whose size is still at least
// the one the target reduces to.
void ScaleForTarget(Decoding& d, jpeg_decompress_struct& cinfo) {
    const ImageTarget& target = *d.target;
    if (target.reduceWidth <= 0 || target.reduceHeight <= 0) return;
    for (const unsigned denominator : {8u, 4u, 2u}) {
        const auto scaled = [&](int32_t side) {
            return int32_t((int64_t(side) + denominator - 1) / denominator);
        };
        if (scaled(d.width) < target.reduceWidth || scaled(d.height) < target.reduceHeight)
            continue;
        cinfo.scale_num = 1;
        cinfo.scale_denom = denominator;
        jpeg_calc_output_dimensions(&cinfo);
        d.width = int32_t(cinfo.output_width);
        d.height = int32_t(cinfo.output_height);
        return;
    }
}

// The arrays' rows in the order the output pass uses them: each iMCU row, with
// the rows of every array that fall in it.
struct Layout {
    const Decoding& decoding;
    int64_t imcuRows, imcuHeight;

    // Bytes of the rows of iMCU rows [0, j).
    int64_t Before(int64_t j) const {
        int64_t bytes = 0;
        for (int a = 0; a < decoding.arrayCount; ++a) {
            const CoefficientArray& array = decoding.arrays[a];
            bytes += j * array.rowCount / imcuRows * array.blocksWide * int64_t{sizeof(JBLOCK)};
        }
        return bytes;
    }
    int64_t Total() const { return Before(imcuRows); }

    // The room behind height rows of `pitch` bytes that the arrays need.
    int64_t RoomNeeded(int64_t height, int64_t pitch) const {
        int64_t worst = 0;
        for (int64_t j = 0; j < imcuRows; ++j)
            worst = std::max(
                worst, std::min(height, (j + kIMcuRowsAhead) * imcuHeight) * pitch - Before(j));
        return std::max<int64_t>(0, worst + Total() - height * pitch) + kArrayAlignment;
    }
};

Layout LayoutOf(j_common_ptr cinfo) {
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    return {Of(cinfo), int64_t{dinfo->total_iMCU_rows},
            int64_t{dinfo->max_v_samp_factor} * dinfo->min_DCT_scaled_size};
}

std::size_t ToSize(int64_t bytes) {
    return std::size_t(std::min<uint64_t>(uint64_t(bytes), SIZE_MAX));
}

// Points every array's rows into the arrays' bytes from `base` on, and clears them
// (the decoder counts on zeros where a scan has not been).
void PlaceArrays(j_common_ptr cinfo, const Layout& layout, uint8_t* base) {
    Decoding& d = Of(cinfo);
    for (int a = 0; a < d.arrayCount; ++a)
        d.arrays[a].rows = static_cast<JBLOCKARRAY>((*cinfo->mem->alloc_small)(
            cinfo, JPOOL_IMAGE, std::size_t(d.arrays[a].rowCount) * sizeof(JBLOCKROW)));
    uint8_t* at = base;
    for (int64_t j = 0; j < layout.imcuRows; ++j) {
        for (int a = 0; a < d.arrayCount; ++a) {
            CoefficientArray& array = d.arrays[a];
            const int64_t end = (j + 1) * array.rowCount / layout.imcuRows;
            for (int64_t row = j * array.rowCount / layout.imcuRows; row < end; ++row) {
                array.rows[row] = reinterpret_cast<JBLOCKROW>(at);
                at += array.blocksWide * int64_t{sizeof(JBLOCK)};
            }
        }
    }
    std::memset(base, 0, std::size_t(at - base));
}

uint8_t* AlignDown(uint8_t* at) {
    return at - reinterpret_cast<uintptr_t>(at) % kArrayAlignment;
}

jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int pool, boolean /*preZero*/,
                              JDIMENSION blocksWide, JDIMENSION rowCount,
                              JDIMENSION /*maxAccess*/) {
    Decoding& d = Of(cinfo);
    if (pool != JPOOL_IMAGE || d.arrayCount == MAX_COMPONENTS) Escape(cinfo);
    CoefficientArray& array = d.arrays[d.arrayCount++];
    array = {int64_t{blocksWide}, int64_t{rowCount}, nullptr};
    return reinterpret_cast<jvirt_barray_ptr>(&array);
}

// Called once the decoder knows all its arrays, before any scan: the moment the
// rows are asked for, with the room the arrays need.
void RealizeArrays(j_common_ptr cinfo) {
    Decoding& d = Of(cinfo);
    d.realizeOthers(cinfo);
    if (d.arrayCount == 0) return;
    const Layout layout = LayoutOf(cinfo);
    const int32_t pitchGuess = ImagePitch(d.width, 4);
    if (pitchGuess < 0 || layout.imcuRows < 1) Escape(cinfo);
    // A progressive frame's coefficients: 128 bytes a block of every component,
    // behind the rows (where the rows catch up with them) or in a block of their own.
    if (uint64_t(d.height) * uint64_t(pitchGuess) +
            uint64_t(layout.RoomNeeded(d.height, pitchGuess)) >
        kMostWorkingBytes) {
        d.refusal = text::kTooLarge;
        Escape(cinfo);
    }
    std::size_t roomGiven = 0;
    d.rows = d.target->RowsWithRoom(d.width, d.height, &d.pitch,
                                    ToSize(layout.RoomNeeded(d.height, pitchGuess)), &roomGiven);
    if (d.rows == nullptr) {
        d.declined = true;
        Escape(cinfo);
    }
    const int64_t rowBytes = int64_t{d.height} * d.pitch;
    if (uint64_t(layout.RoomNeeded(d.height, d.pitch)) <= roomGiven) {
        PlaceArrays(cinfo, layout,
                    AlignDown(d.rows + rowBytes + roomGiven - std::size_t(layout.Total())));
        return;
    }
    d.ownBlock.reset(Allocate(ToSize(layout.Total() + kArrayAlignment)));
    if (d.ownBlock == nullptr) {
        d.refusal = text::kOutOfMemory;
        Escape(cinfo);
    }
    PlaceArrays(cinfo, layout,
                AlignDown(static_cast<uint8_t*>(d.ownBlock.get()) + kArrayAlignment));
}

JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr pointer, JDIMENSION firstRow,
                        JDIMENSION rowCount, boolean /*writable*/) {
    const auto* array = reinterpret_cast<const CoefficientArray*>(pointer);
    if (array->rows == nullptr || int64_t{firstRow} + rowCount > array->rowCount) Escape(cinfo);
    return array->rows + firstRow;
}

// The rows of a frame of one scan (its coefficients are not kept) a band at a
// time, each handed over once decoded, while it is still in the cache.
bool DecompressInBands(Decoding& d, jpeg_decompress_struct& cinfo) {
    d.band = d.target->BandRows(d.width, d.height, RowOrder::TopDown, &d.bandHeight, &d.pitch);
    if (d.band == nullptr || d.bandHeight < 1) {
        d.band = nullptr;
        d.declined = true;
        return false;
    }
    JSAMPROW rows[kRowsPerRead];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int64_t end = std::min<int64_t>(d.bandStart + d.bandHeight, cinfo.output_height);
        while (cinfo.output_scanline < end) {
            const int64_t first = cinfo.output_scanline;
            const int64_t count = std::min<int64_t>(end - first, kRowsPerRead);
            for (int64_t i = 0; i < count; ++i)
                rows[i] = d.band + (first - d.bandStart + i) * d.pitch;
            jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count));
        }
        d.target->BandFilled(int32_t(end - d.bandStart));
        d.bandStart = end;
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// libjpeg's decompressor with this file's error handling and coefficient arrays.
// A thread keeps one from load to load, as TurboJPEG keeps its handle: making one
// takes a few allocations and a look at the environment, 2 % of a 64 × 64 icon's
// load. Between loads it holds only libjpeg's tables of the permanent pool.
struct Decompressor {
    jpeg_error_mgr errors{};
    jpeg_decompress_struct cinfo{};
    void (*realizeOthers)(j_common_ptr) = nullptr;
    bool made = false;
    bool busy = false;  // a decode on this thread is using it

    Decompressor() {
        cinfo.err = jpeg_std_error(&errors);
        errors.error_exit = Escape;
        errors.emit_message = CountWarning;
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }

    // Ready for a decode that `d` follows; made on first use.
    void Start(Decoding& d) {
        cinfo.client_data = &d;
        errors.num_warnings = 0;
        errors.msg_code = 0;
        if (!made) {
            jpeg_create_decompress(&cinfo);
            realizeOthers = cinfo.mem->realize_virt_arrays;
            cinfo.mem->request_virt_barray = RequestArray;
            cinfo.mem->realize_virt_arrays = RealizeArrays;
            cinfo.mem->access_virt_barray = AccessArray;
            made = true;
        }
        d.realizeOthers = realizeOthers;
    }
    // After a decode, whichever way it ended: the picture's memory freed.
    void Finish() {
        if (made) jpeg_abort_decompress(&cinfo);
        cinfo.client_data = nullptr;
    }
};

// The decode from start to end; false when it escaped on an error. Every object
// here is trivially destructible: an error leaves by longjmp.
bool Decompress(Decoding& d, Decompressor& decompressor, Bytes bytes) {
    if (setjmp(d.escape) != 0) return false;
    decompressor.Start(d);
    jpeg_decompress_struct& cinfo = decompressor.cinfo;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // TurboJPEG's TJCS_CMYK and TJCS_YCCK, from the same field.
    d.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cinfo.image_width != JDIMENSION(d.width) || cinfo.image_height != JDIMENSION(d.height))
        Escape(reinterpret_cast<j_common_ptr>(&cinfo));
    cinfo.out_color_space = d.cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    ScaleForTarget(d, cinfo);
    jpeg_start_decompress(&cinfo);
    if (d.rows == nullptr && !d.cmyk && d.target->TakesBands()) return DecompressInBands(d, cinfo);
    if (d.rows == nullptr) d.rows = d.target->RowsWithRoom(d.width, d.height, &d.pitch);
    if (d.rows == nullptr) {
        d.declined = true;
        return false;
    }
    // A call gives a row group (often 1 or 2 rows): the pointers to a window of
    // rows are set once, and each call asks for what is left of the window.
    JSAMPROW rows[kRowsPerRead];
    JDIMENSION windowStart = 0, windowEnd = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        if (first >= windowEnd) {
            windowStart = first;
            windowEnd = std::min<JDIMENSION>(first + kRowsPerRead, cinfo.output_height);
            for (JDIMENSION row = windowStart; row < windowEnd; ++row)
                rows[row - windowStart] = d.rows + std::size_t(row) * d.pitch;
        }
        jpeg_read_scanlines(&cinfo, rows + (first - windowStart), windowEnd - first);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// After a warning, a fatal error still leaves a picture, as TurboJPEG has it: the
// rows from `decoded` on are cleared (in the room's case they held coefficients).
bool ClearRowsLeft(Decoding& d, JDIMENSION decoded) {
    if (d.band != nullptr) {  // the band being decoded, and every one after it
        for (int64_t start = d.bandStart; start < d.height; start += d.bandHeight) {
            const int64_t end = std::min<int64_t>(start + d.bandHeight, d.height);
            for (int64_t row = std::max<int64_t>(start, decoded); row < end; ++row)
                std::memset(d.band + (row - start) * d.pitch, 0, std::size_t(d.width) * 4);
            d.target->BandFilled(int32_t(end - start));
        }
        return true;
    }
    if (d.rows == nullptr) d.rows = d.target->RowsWithRoom(d.width, d.height, &d.pitch);
    if (d.rows == nullptr) return false;
    for (int64_t row = decoded; row < d.height; ++row)
        std::memset(d.rows + std::size_t(row) * d.pitch, 0, std::size_t(d.width) * 4);
    return true;
}

}  // namespace

JpegRows DecodeJpegRows(Bytes bytes, int32_t width, int32_t height, ImageTarget& target) {
    Decoding d;
    d.target = &target;
    d.width = width;
    d.height = height;
    // The thread's decompressor, or one of this decode's own where that is busy
    // (a decode inside a target's call) or threads keep none (Windows' DLLs).
#if defined(_WIN32)
    Decompressor own;
    Decompressor& decompressor = own;
#else
    thread_local Decompressor kept;
    std::unique_ptr<Decompressor> own = kept.busy ? std::make_unique<Decompressor>() : nullptr;
    Decompressor& decompressor = own != nullptr ? *own : kept;
#endif
    decompressor.busy = true;
    const bool done = Decompress(d, decompressor, bytes);
    const JDIMENSION decoded = decompressor.cinfo.output_scanline;
    const bool damaged = !done && !d.declined && d.refusal == text::kCorruptJpeg &&
                         decompressor.errors.num_warnings > 0;
    decompressor.Finish();
    decompressor.busy = false;
    if (damaged && !ClearRowsLeft(d, decoded)) d.declined = true;
    if (d.declined) return {ReadOutcome::Declined()};
    if (!done && !damaged) return {ReadOutcome::Refuse(d.refusal)};
    return {ReadOutcome::Done(), d.rows, d.pitch, d.cmyk, d.width, d.height, d.damage};
}

}  // namespace imagelib::decode
