// TIFF through libtiff's RGBA interface: every photometric, depth, compression and
// layout it reads (strips, tiles, planes, palettes, CMYK, YCbCr, 1 to 16 bits),
// the first page, read from memory.
#include <tiffio.h>

#include <cstring>

#include "imagelib/core/allocator.h"
#include "imagelib/core/byte_order.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/library_support.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {
namespace {

// No block libtiff allocates for one strip, tile or table may exceed this.
constexpr tmsize_t kMaxLibraryBlock = tmsize_t{256} << 20;

// The input seen as a read-only file by libtiff.
struct MemoryFile {
    Bytes bytes;
    toff_t at = 0;
};

MemoryFile& FileOf(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t ReadFile(thandle_t handle, void* into, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    if (size < 0 || file.at >= file.bytes.size()) return 0;
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(size), file.bytes.size() - file.at);
    std::memcpy(into, file.bytes.data() + file.at, count);
    file.at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteFile(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = FileOf(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file.at;
    if (whence == SEEK_END) base = file.bytes.size();
    // Offsets are unsigned: a step back from SEEK_CUR or SEEK_END wraps round, and
    // one before the start ends far beyond the end, which is refused as well.
    const toff_t target = base + offset;
    if (target > file.bytes.size()) return static_cast<toff_t>(-1);
    file.at = target;
    return target;
}

int CloseFile(thandle_t) {
    return 0;
}
toff_t FileSize(thandle_t handle) {
    return FileOf(handle).bytes.size();
}

// Mapping hands libtiff the input itself, so that nothing is copied; libtiff
// only reads a mapped file.
int MapFile(thandle_t handle, void** base, toff_t* size) {
    MemoryFile& file = FileOf(handle);
    *base = const_cast<uint8_t*>(file.bytes.data());
    *size = file.bytes.size();
    return 1;
}
void UnmapFile(thandle_t, void*, toff_t) {}

// libtiff's messages go nowhere: a refusal has its own text.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

using Options = library::Owned<TIFFOpenOptions, TIFFOpenOptionsFree>;
using Tiff = library::Owned<TIFF, TIFFClose>;

Tiff Open(MemoryFile& file) {
    const Options options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryBlock);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
    // Read only, the input mapped (no copy); the first page is read.
    return Tiff(TIFFClientOpenExt("memory", "r", &file, ReadFile, WriteFile, SeekFile, CloseFile,
                                  FileSize, MapFile, UnmapFile, options.get()));
}

bool MatchesTiff(Bytes head) {
    static constexpr uint8_t kLittle[] = {'I', 'I', 42, 0}, kBig[] = {'M', 'M', 0, 42};
    static constexpr uint8_t kLittleBig[] = {'I', 'I', 43, 0}, kBigBig[] = {'M', 'M', 0, 43};
    if (head.size() < 4) return false;
    for (const uint8_t* signature : {kLittle, kBig, kLittleBig, kBigBig})
        if (std::memcmp(head.data(), signature, 4) == 0) return true;
    return false;
}

int32_t ChannelsOf(TIFF* tiff) {
    uint16_t photometric = PHOTOMETRIC_RGB, samples = 1, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const bool alpha = extraCount > 0;
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (grey) return alpha ? 2 : 1;
    return alpha ? 4 : 3;
}

// The size from the tags, checked against the picture limits.
ReadOutcome ReadSize(TIFF* tiff, uint32_t& width, uint32_t& height) {
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        return ReadOutcome::Refuse(text::kCorruptTiff);
    if (!PositiveWithinPictureLimits(width, height))
        return ReadOutcome::Refuse(text::kTiffTooLarge);
    return ReadOutcome::Done();
}

ReadOutcome TiffInfo(Bytes bytes, PictureInfo& info) {
    MemoryFile file{bytes};
    const Tiff tiff = Open(file);
    if (!tiff) return ReadOutcome::Refuse(text::kCorruptTiff);
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
        width > INT32_MAX || height > INT32_MAX)
        return ReadOutcome::Refuse(text::kCorruptTiff);
    info.width = static_cast<int32_t>(width);
    info.height = static_cast<int32_t>(height);
    info.channels = ChannelsOf(tiff.get());
    return ReadOutcome::Done();
}

// The RGBA interface gives packed R, G, B, A words (bytes R, G, B, A in memory,
// whatever the byte order) with alpha associated (opaque without alpha). Its put
// routine (the one it picked for the picture's layout) is wrapped: red and blue
// change places in each strip or tile it puts, while that is in the cache, and the
// picture needs no pass of its own for them.
struct SwappingReader {
    TIFFRGBAImage image;  // first: the put routines get its address
    tileContigRoutine contig = nullptr;
    tileSeparateRoutine separate = nullptr;
};

SwappingReader& ReaderOf(TIFFRGBAImage* image) {
    return *reinterpret_cast<SwappingReader*>(image);
}

// libtiff's pixels are native words 0xAABBGGRR: the bytes R, G, B, A on a
// little-endian machine, whose rows only need red and blue exchanged; elsewhere
// each word becomes the bytes B, G, R, A.
void ToBgraRow(uint32_t* pixels, uint32_t w) {
    if constexpr (kLittleEndianMachine) {
        SwapRedBlueInPlace(reinterpret_cast<uint8_t*>(pixels), 0, static_cast<int32_t>(w), 1);
    } else {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t abgr = pixels[x];
            StoreLe32(reinterpret_cast<uint8_t*>(pixels + x),
                      (abgr & 0xFF00FF00u) | (abgr >> 16 & 0xFFu) | (abgr & 0xFFu) << 16);
        }
    }
}

// The w × h pixels a put routine wrote from `at` on, rows w + skew pixels apart
// (the skew is negative for a picture stored bottom up).
void SwapPut(uint32_t* at, uint32_t w, uint32_t h, int32_t skew) {
    for (uint32_t row = 0; row < h; ++row, at += std::ptrdiff_t{w} + skew) ToBgraRow(at, w);
}

void PutContigSwapped(TIFFRGBAImage* image, uint32_t* at, uint32_t x, uint32_t y, uint32_t w,
                      uint32_t h, int32_t fromSkew, int32_t toSkew, unsigned char* samples) {
    ReaderOf(image).contig(image, at, x, y, w, h, fromSkew, toSkew, samples);
    SwapPut(at, w, h, toSkew);
}

void PutSeparateSwapped(TIFFRGBAImage* image, uint32_t* at, uint32_t x, uint32_t y, uint32_t w,
                        uint32_t h, int32_t fromSkew, int32_t toSkew, unsigned char* red,
                        unsigned char* green, unsigned char* blue, unsigned char* alpha) {
    ReaderOf(image).separate(image, at, x, y, w, h, fromSkew, toSkew, red, green, blue, alpha);
    SwapPut(at, w, h, toSkew);
}

// Unassociated alpha comes out straight: the interface would multiply each colour
// by its alpha through its table (for the image buffer to divide again, losing up
// to 18 levels), so the table is made to give the colours as they are.
void KeepStraightAlpha(TIFFRGBAImage& image) {
    if (image.alpha != EXTRASAMPLE_UNASSALPHA || image.UaToAa == nullptr) return;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int value = 0; value < 256; ++value)
            image.UaToAa[alpha * 256 + value] = uint8_t(value);
}

// TIFFReadRGBAImageOriented (top row first) with the wrapped put routine: packed
// rows of B, G, R, A into the raster. `premultiplied` tells whether the colours are
// (associated alpha, which the interface copies as stored); unassociated alpha
// comes out straight.
bool ReadBgraRaster(TIFF* tiff, uint32_t width, uint32_t height, uint32_t* raster,
                    bool& premultiplied) {
    char why[1024] = "";
    SwappingReader reader{};
    if (!TIFFRGBAImageBegin(&reader.image, tiff, 1, why)) return false;
    reader.image.req_orientation = ORIENTATION_TOPLEFT;
    KeepStraightAlpha(reader.image);
    premultiplied = reader.image.alpha == EXTRASAMPLE_ASSOCALPHA;
    if (reader.image.isContig) {
        reader.contig = reader.image.put.contig;
        reader.image.put.contig = PutContigSwapped;
    } else {
        reader.separate = reader.image.put.separate;
        reader.image.put.separate = PutSeparateSwapped;
    }
    const bool read = reader.image.width == width && reader.image.height == height &&
                      TIFFRGBAImageGet(&reader.image, raster, width, height) == 1;
    TIFFRGBAImageEnd(&reader.image);
    return read;
}

ReadOutcome TiffDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    MemoryFile file{bytes};
    const Tiff tiff = Open(file);
    if (!tiff) return ReadOutcome::Refuse(text::kCorruptTiff);
    uint32_t width = 0, height = 0;
    if (const ReadOutcome size = ReadSize(tiff.get(), width, height);
        size.status != ReadStatus::Decoded)
        return size;
    char why[1024];
    if (!TIFFRGBAImageOK(tiff.get(), why)) return ReadOutcome::Refuse(text::kTiffUnsupported);
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(w, h, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    // The RGBA interface fills packed rows: straight into the target's when they
    // are packed, else into a block copied over.
    const std::size_t rowBytes = std::size_t{width} * 4;
    uint8_t* raster = rows;
    std::unique_ptr<void, library::FreeWith<Release>> block;
    if (static_cast<std::size_t>(pitch) != rowBytes) {
        block.reset(Allocate(rowBytes * height));
        if (!block) return ReadOutcome::Refuse(text::kOutOfMemory);
        raster = static_cast<uint8_t*>(block.get());
    }
    bool premultiplied = false;
    if (!ReadBgraRaster(tiff.get(), width, height, reinterpret_cast<uint32_t*>(raster),
                        premultiplied))
        return ReadOutcome::Refuse(text::kCorruptTiff);
    if (raster != rows)
        CopyRows(rows, raster, pitch, static_cast<int32_t>(rowBytes),
                 static_cast<int32_t>(rowBytes), h);
    // Opaque pixels and straight alpha need no unpremultiplying.
    if (premultiplied) library::UnpremultiplyRows(rows, pitch, w, h);
    return ReadOutcome::Done();
}

}  // namespace

// CCITT Group 4 codes a white line in a few bits whatever its length (a white
// page 4096 wide: 3000 pixels a byte), deflate 1-bit pixels at 8000 a byte; a
// page 65536 wide in G4 still fits.
extern const Reader kTiffReader{"tiff", MatchesTiff, TiffInfo, TiffDecode, 1u << 17};

}  // namespace imagelib::decode
