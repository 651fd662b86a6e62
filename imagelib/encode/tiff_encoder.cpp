// TIFF through libtiff, lossless: 8-bit RGB or RGBA (unassociated alpha), deflate
// with the horizontal predictor, strips of about 64 KiB, written into memory
// through libtiff's client calls.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {
namespace {

// The file libtiff writes and seeks in: a growing block.
struct MemoryFile {
    // Owned by this struct until EncodeTiff hands the block on. size is the file's length,
    // capacity the room allocated, and at the position of the next read or write, which may lie
    // past size after a seek.
    uint8_t* bytes = nullptr;
    std::size_t size = 0, capacity = 0, at = 0;
    bool failed = false;

    ~MemoryFile() { Release(bytes); }
    bool Reserve(std::size_t end) {
        if (end <= capacity) return true;
        // Doubling keeps the number of reallocations low over many small writes. With capacity
        // 65536 and end 200000, grown starts at 131072 and doubles once to 262144.
        std::size_t grown = std::max<std::size_t>(capacity * 2, 65536);
        while (grown < end) grown *= 2;
        auto* block = static_cast<uint8_t*>(Reallocate(bytes, grown));
        // Sets failed and returns false in one step. The flag stays set, so EncodeTiff still sees
        // a refusal that happened inside TIFFClose.
        if (block == nullptr) return !(failed = true);
        bytes = block;
        capacity = grown;
        return true;
    }
};

tmsize_t Read(thandle_t handle, void* into, tmsize_t count) {
    auto& file = *static_cast<MemoryFile*>(handle);
    // The inner min keeps the unsigned subtraction from wrapping when at is past the end: size 100
    // and at 150 give 0 bytes, size 100 and at 90 give at most 10.
    const std::size_t n = std::min(std::size_t(count), file.size - std::min(file.at, file.size));
    std::memcpy(into, file.bytes + file.at, n);
    file.at += n;
    return tmsize_t(n);
}

tmsize_t Write(thandle_t handle, void* from, tmsize_t count) {
    auto& file = *static_cast<MemoryFile*>(handle);
    if (!file.Reserve(file.at + std::size_t(count))) return -1;
    // A seek past the end followed by a write leaves a gap of uninitialised memory, so it is
    // zeroed: with size 100 and at 120, bytes 100 to 119 are cleared.
    if (file.at > file.size) std::memset(file.bytes + file.size, 0, file.at - file.size);
    std::memcpy(file.bytes + file.at, from, std::size_t(count));
    file.at += std::size_t(count);
    // Writing over earlier bytes, as libtiff does when it goes back to patch an offset, must not
    // shorten the file.
    file.size = std::max(file.size, file.at);
    return count;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto& file = *static_cast<MemoryFile*>(handle);
    // toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back.
    // Only the position moves; Write reserves the room.
    const toff_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? file.size : 0;
    file.at = std::size_t(base + offset);
    return file.at;
}

// Nothing is released here, because EncodeTiff still needs the block after TIFFClose.
int Close(thandle_t) {
    return 0;
}
toff_t Size(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size;
}
// 0 tells libtiff that the file cannot be mapped, so it uses Read instead.
int Map(thandle_t, void**, toff_t*) {
    return 0;
}
void Unmap(thandle_t, void*, toff_t) {}

// The rows are read one at a time into a row of their own, which libtiff's
// predictor may change in place.
bool WriteRows(TIFF* tiff, const RowSource& rows, uint8_t* row) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    const std::size_t rowBytes = rows.RowBytes();
    // A row of 3000 bytes gives 21 rows, 63000 bytes a strip. A row longer than 65536 bytes
    // divides to 0, which the max raises to one row.
    const uint32_t rowsPerStrip = uint32_t(std::max<std::size_t>(1, 65536 / rowBytes));
    // The tags must be set before the first scanline. Compression comes before the predictor,
    // because the predictor tag exists only once the deflate codec is chosen.
    if (!TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(rows.Width())) ||
        !TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(rows.Height())) ||
        !TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(rows.Channels())) ||
        !TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) ||
        !TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) ||
        !TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) ||
        !TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE)) ||
        !TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL)) ||
        !TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) ||
        (rows.Channels() == 4 && !TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra)))
        return false;
    // Rows go in ascending order, since libtiff cannot jump about within a compressed strip.
    for (int32_t y = 0; y < rows.Height(); ++y) {
        rows.Read(y, 1, row, rowBytes);
        if (TIFFWriteScanline(tiff, row, uint32_t(y), 0) < 0) return false;
    }
    // Written explicitly so that a failure can be returned; TIFFClose reports none.
    return TIFFWriteDirectory(tiff) != 0;
}

}  // namespace

// The whole file is built in memory first, because libtiff seeks back in it. The sink therefore
// gets nothing when encoding fails.
EncodeStatus EncodeTiff(const RowSource& rows, int32_t, ByteSink& sink) {
    const std::unique_ptr<uint8_t, BlockReleaser> row(
        static_cast<uint8_t*>(Allocate(rows.RowBytes())));
    if (row == nullptr) return EncodeStatus::OutOfMemory;
    MemoryFile file;
    TIFF* tiff = TIFFClientOpen("memory", "w", &file, Read, Write, Seek, Close, Size, Map, Unmap);
    if (tiff == nullptr) return EncodeStatus::OutOfMemory;
    const bool written = WriteRows(tiff, rows, row.get());
    // Closing may still flush data through Write, so file.failed is tested only afterwards, and
    // file must outlive tiff.
    TIFFClose(tiff);
    if (!written || file.failed) return EncodeStatus::OutOfMemory;
    EncodedBytes bytes(file.bytes, file.size, Release);
    // The block now belongs to bytes; without this ~MemoryFile would release it a second time.
    file.bytes = nullptr;
    return PutResult(Encoded(std::move(bytes)), sink);
}

}  // namespace imagelib::encode
