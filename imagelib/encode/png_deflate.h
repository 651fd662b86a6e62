#pragma once
// The zlib stream of a PNG's image data, made in strips of 1 MiB of rows on
// several threads: each thread filters a strip's rows (png_filter.h) and deflates
// them, so the filtered image never lies whole in memory. The strips are joined
// into one stream: every strip but the last ends as a sync flush does (a byte
// boundary and no final block; png_deflate_joint.h for libdeflate's), and their
// Adler-32 checksums are combined.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imagelib::encode {

// Rows of 8-bit samples, 1 to 4 of them a pixel: tightly packed in `pixels`, or,
// where that is null, written on request by `stage` (as from a RowSource).
struct PngRows {
    const uint8_t* pixels = nullptr;
    void (*stage)(const void* context, int32_t first, int32_t count, uint8_t* dest) = nullptr;
    const void* context = nullptr;
    int32_t width = 0, height = 0, channels = 0;
};

// How hard the deflater works, as zlib's levels: 0 and 1 the run coder alone
// (png_run_deflate.h) on rows filtered by Up, with repeats on strips where they
// pay; 2 to 8 the smaller of it and libdeflate's level one
// higher on strips the runs shrink well, 9 libdeflate's strongest level on the
// whole image on one thread.
constexpr int kFastest = 0, kDefault = 6, kSmallest = 9;

class PngDeflater {
public:
    // Plans the strips (may throw std::bad_alloc).
    PngDeflater(const PngRows& rows, int effort);

    // The most bytes the stream can take.
    std::size_t Room() const { return room_; }

    // Writes the stream into `out` (Room() bytes) and returns its length, or 0 when
    // memory ran out. Its blocks come from the library's allocator on the calling
    // thread; libdeflate's own come from the C library's.
    std::size_t Write(uint8_t* out);

    struct Strip {
        int32_t firstRow = 0, endRow = 0;
        std::size_t at = 0, room = 0;  // where in the output its deflated bytes may go
        std::size_t size = 0;          // how many it took
        uint32_t adler = 1;            // of its filtered bytes
        bool done = false;
    };

private:
    std::size_t WriteWhole(uint8_t* out);
    std::size_t WriteStrips(uint8_t* out);

    PngRows rows_;
    int effort_ = kDefault;
    std::size_t filteredRow_ = 0;  // a filter byte and the row's bytes
    std::vector<Strip> strips_;
    std::size_t room_ = 0;
};

}  // namespace imagelib::encode
