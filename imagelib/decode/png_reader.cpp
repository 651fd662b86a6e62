// PNG: the chunks walked as stb_image 2.27 walks them (the same verdicts, the same
// pixels as its 4-channel load, a 16-bit sample giving its high byte), every
// chunk's CRC checked first, the image data inflated whole by libdeflate and the
// rows unfiltered straight into the target's B, G, R, A rows.
//
// A non-interlaced picture whose filtered data fits (nearly) within its own rows
// is inflated into the tail of the target's block, behind the rows, and unfiltered
// forward from there: each row is written only once the data under it has been
// read. Interlaced pictures, and 16-bit ones with more data than pixels, are
// inflated into a block of their own.
#include <libdeflate.h>
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/in_order_rows.h"
#if IMAGELIB_WITH_ZLIB
#include "imagelib/decode/png_data_stream.h"
#endif
#include "imagelib/decode/png_rows.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxSide = 1u << 24;
// Deflate's best: a 258-byte match from two bits.
constexpr uint64_t kMaxInflateRatio = 1032;

constexpr uint32_t Type(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The bytes as stb reads them: past the end every byte is 0 and skips stop there.
class Cursor {
public:
    explicit Cursor(Bytes bytes) : bytes_(bytes) {}
    uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    uint32_t Word16() { return uint32_t(Byte()) << 8 | Byte(); }
    uint32_t Word32() { return Word16() << 16 | Word16(); }
    void Skip(uint32_t count) {
        at_ = std::min<std::size_t>(bytes_.size(), at_ + std::size_t(count));
    }
    bool Has(uint32_t count) const { return bytes_.size() - at_ >= count; }
    std::size_t At() const { return at_; }
    const uint8_t* Here() const { return bytes_.data() + at_; }

private:
    Bytes bytes_;
    std::size_t at_ = 8;  // past the signature
};

struct Header {
    uint32_t width = 0, height = 0;
    int depth = 0, color = 0;
    bool interlaced = false;
    bool palette = false;
    int channels = 0;  // samples a pixel in the data: 1 for a palette
};

// IHDR's 13 bytes, checked as stb checks them.
const char* ReadHeader(Cursor& in, uint32_t length, Header& h) {
    if (length != 13) return text::kCorruptPng;
    h.width = in.Word32();
    h.height = in.Word32();
    if (h.height > kMaxSide || h.width > kMaxSide) return text::kVeryLarge;
    h.depth = in.Byte();
    if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16)
        return text::kPngDepth;
    h.color = in.Byte();
    if (h.color > 6 || (h.color == 3 && h.depth == 16)) return text::kCorruptPng;
    h.palette = h.color == 3;
    if (!h.palette && (h.color & 1)) return text::kCorruptPng;
    if (in.Byte() != 0 || in.Byte() != 0) return text::kCorruptPng;  // compression, filter method
    const int interlace = in.Byte();
    if (interlace > 1) return text::kCorruptPng;
    h.interlaced = interlace == 1;
    if (h.width == 0 || h.height == 0) return text::kCorruptPng;
    h.channels = h.palette ? 1 : (h.color & 2 ? 3 : 1) + (h.color & 4 ? 1 : 0);
    const uint32_t perRow = (1u << 30) / h.width / (h.palette ? 4u : uint32_t(h.channels));
    if (perRow < h.height) return h.palette ? text::kCorruptPng : text::kTooLarge;
    return nullptr;
}

// What the chunks up to IEND gave.
struct Chunks {
    Header header;
    uint8_t palette[1024];  // R, G, B, A per entry, as stb keeps it
    uint32_t paletteLength = 0;
    bool colourKey = false;  // tRNS on grey or RGB
    uint8_t key8[3] = {};
    uint16_t key16[3] = {};
    bool rawDeflate = false;    // CgBI: the data has no zlib header
    std::size_t firstData = 0;  // offset of the first IDAT chunk's header
    uint64_t dataBytes = 0;
    uint32_t dataChunks = 0;
    const uint8_t* lastData = nullptr;  // the last IDAT's data
};

constexpr uint8_t kDepthScale[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};

const char* ReadTransparency(Cursor& in, uint32_t length, Chunks& c) {
    const Header& h = c.header;
    if (c.dataBytes > 0) return text::kCorruptPng;  // tRNS after IDAT
    if (h.palette) {
        if (c.paletteLength == 0 || length > c.paletteLength) return text::kCorruptPng;
        for (uint32_t i = 0; i < length; ++i) c.palette[i * 4 + 3] = in.Byte();
        return nullptr;
    }
    if (!(h.channels & 1) || length != uint32_t(h.channels) * 2) return text::kCorruptPng;
    c.colourKey = true;
    for (int k = 0; k < h.channels && k < 3; ++k) {
        const uint32_t value = in.Word16();
        c.key16[k] = uint16_t(value);
        if (h.depth != 16) c.key8[k] = uint8_t((value & 255) * kDepthScale[h.depth]);
    }
    return nullptr;
}

const char* ReadPalette(Cursor& in, uint32_t length, Chunks& c) {
    if (length > 256 * 3 || length % 3 != 0) return text::kCorruptPng;
    c.paletteLength = length / 3;
    for (uint32_t i = 0; i < c.paletteLength; ++i) {
        for (int k = 0; k < 3; ++k) c.palette[i * 4 + k] = in.Byte();
        c.palette[i * 4 + 3] = 255;
    }
    return nullptr;
}

// The walk of stb's loader up to IEND: the same order of checks, the same texts.
const char* WalkChunks(Bytes bytes, Chunks& c) {
    for (int i = 0; i < 256; ++i) std::memcpy(c.palette + 4 * i, "\0\0\0\xFF", 4);
    Cursor in(bytes);
    bool first = true;
    for (;;) {
        const std::size_t start = in.At();
        const uint32_t length = in.Word32(), type = in.Word32();
        const char* failure = nullptr;
        switch (type) {
            case Type("CgBI"):
                c.rawDeflate = true;
                in.Skip(length);
                break;
            case Type("IHDR"):
                if (!first) return text::kCorruptPng;
                first = false;
                failure = ReadHeader(in, length, c.header);
                break;
            case Type("PLTE"):
                failure = first ? text::kCorruptPng : ReadPalette(in, length, c);
                break;
            case Type("tRNS"):
                failure = first ? text::kCorruptPng : ReadTransparency(in, length, c);
                break;
            case Type("IDAT"):
                if (first || (c.header.palette && c.paletteLength == 0)) return text::kCorruptPng;
                if (c.dataBytes + length >= (1u << 31)) return text::kCorruptPng;
                if (!in.Has(length)) return text::kCorruptPng;
                if (length > 0 && c.dataBytes == 0) c.firstData = start;
                if (length > 0) c.lastData = in.Here(), ++c.dataChunks;
                c.dataBytes += length;
                in.Skip(length);
                break;
            case Type("IEND"):
                if (first || c.dataBytes == 0) return text::kCorruptPng;
                return nullptr;
            default:
                if (first) return text::kCorruptPng;
                if ((type & (1u << 29)) == 0) return text::kPngUnknownChunk;  // critical
                in.Skip(length);
                break;
        }
        if (failure != nullptr) return failure;
        in.Skip(4);  // CRC
    }
}

// Each chunk's CRC up to IEND; a file cut short is left to the walk.
bool ChunksIntact(Bytes bytes) {
    std::size_t at = 8;
    while (bytes.size() - at >= 8) {
        const uint32_t length = BigEndian32(&bytes[at]);
        if (bytes.size() - at - 8 < uint64_t(length) + 4) return true;
        const uint32_t crc = libdeflate_crc32(0, &bytes[at + 4], std::size_t(length) + 4);
        if (crc != BigEndian32(&bytes[at + 8 + length])) return false;
        if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0) return true;
        at += std::size_t(length) + 12;
    }
    return true;
}

using Block = std::unique_ptr<uint8_t, BlockReleaser>;

Block AllocateBlock(std::size_t bytes) {
    return Block(static_cast<uint8_t*>(Allocate(bytes)));
}

// ---- passes

struct Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Pass kWhole{0, 0, 1, 1};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

struct PassSize {
    uint32_t width, height;
    std::size_t rowBytes;  // filtered data a row, without its filter byte
};

PassSize SizeOf(const Header& h, const Pass& p) {
    const uint32_t width = h.width > p.x0 ? (h.width - p.x0 + p.dx - 1) / p.dx : 0;
    const uint32_t height = h.height > p.y0 ? (h.height - p.y0 + p.dy - 1) / p.dy : 0;
    const std::size_t bits = std::size_t(h.channels) * h.depth * width;
    return {width, height, (bits + 7) / 8};
}

uint64_t FilteredBytes(const Header& h) {
    if (!h.interlaced) return uint64_t(SizeOf(h, kWhole).rowBytes + 1) * h.height;
    uint64_t total = 0;
    for (const Pass& p : kAdam7) {
        const PassSize s = SizeOf(h, p);
        if (s.width > 0 && s.height > 0) total += uint64_t(s.rowBytes + 1) * s.height;
    }
    return total;
}

// ---- rows

// Turns unfiltered rows into B, G, R, A pixels. Owns the row buffers.
class RowMaker {
public:
    RowMaker(const Chunks& c, PngSimd simd) : c_(c), h_(c.header), simd_(simd) {
        bpp_ = h_.depth == 16 ? 2 * h_.channels : h_.depth == 8 ? h_.channels : 1;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* e = c.palette + 4 * i;
            const uint8_t bgra[4] = {e[2], e[1], e[0], e[3]};
            std::memcpy(&table_[i], bgra, 4);
        }
    }

    bool Allocate() {
        const std::size_t rowBytes = SizeOf(h_, kWhole).rowBytes;
        // Sixteen rows at once for one-byte pixels, where their buffers are small.
        rows_ = bpp_ == 1 && !h_.interlaced && rowBytes <= kGroupRowsUpTo ? 17 : 5;
        rowStride_ = kPngRowFront + rowBytes + kPngRowSlack;
        samplesBytes_ = h_.depth == 8 ? 0 : std::size_t(h_.width) * h_.channels + kPngRowSlack;
        const std::size_t passRow = h_.interlaced ? std::size_t(h_.width) * 4 : 0;
        buffer_ = Block(
            static_cast<uint8_t*>(AllocateZeroed(rows_ * rowStride_ + samplesBytes_ + passRow, 1)));
        return buffer_ != nullptr;
    }

    // Starts a pass: the row above the first is zeros.
    void StartPass(std::size_t rowBytes) {
        std::memset(Row(prior_) - kPngRowFront, 0, rowStride_);
        rowBytes_ = rowBytes;
    }

    // Unfilters one row (its filter byte first) and writes `width` pixels to `out`.
    bool Make(const uint8_t* filtered, uint8_t* out, uint32_t width) {
        const int filter = filtered[0];
        if (filter > 4) return false;
        const unsigned next = Next(prior_);
        UnfilterPngRow(simd_, filter, bpp_, filtered + 1, Row(prior_), Row(next), rowBytes_);
        prior_ = next;
        Convert(Row(next), out, width);
        return true;
    }

    // Two rows at once where both have the same filter and it has a paired form;
    // false with nothing done otherwise.
    bool MakePair(const uint8_t* filtered0, const uint8_t* filtered1, uint8_t* out0, uint8_t* out1,
                  uint32_t width) {
        const int filter = filtered0[0];
        if (filter != filtered1[0] || filter > 4) return false;
        const unsigned first = Next(prior_), second = Next(first);
        if (!UnfilterPngRowPair(simd_, filter, bpp_, filtered0 + 1, filtered1 + 1, Row(prior_),
                                Row(first), Row(second), rowBytes_))
            return false;
        prior_ = second;
        Convert(Row(first), out0, width);
        Convert(Row(second), out1, width);
        return true;
    }

    // `n` rows at once (4, or 16 of one-byte pixels) where a form has them and pays
    // (`stride` bytes from one filtered row to the next, `pitch` between output
    // rows); false with nothing done otherwise.
    template <int n>
    bool MakeGroup(const uint8_t* filtered, std::size_t stride, uint8_t* out, int32_t pitch,
                   uint32_t width) {
        if (unsigned(n) >= rows_) return false;  // 17 rows only for one-byte pixels
        int filters[n];
        const uint8_t* raw[n];
        uint8_t* cur[n];
        unsigned row = prior_;
        for (int k = 0; k < n; ++k) {
            filters[k] = filtered[std::size_t(k) * stride];
            if (filters[k] > 4) return false;
            raw[k] = filtered + std::size_t(k) * stride + 1;
            cur[k] = Row(row = Next(row));
        }
        bool done = false;
        if constexpr (n == 16)
            done = PngByteRows16Pay(filters) &&
                   UnfilterPngByteRows16(simd_, filters, raw, Row(prior_), cur, rowBytes_);
        else
            done = PngQuadPays(filters) &&
                   UnfilterPngRowQuadMixed(simd_, filters, bpp_, raw, Row(prior_), cur, rowBytes_);
        if (!done) return false;
        prior_ = row;
        for (int k = 0; k < n; ++k) Convert(cur[k], out + std::ptrdiff_t(k) * pitch, width);
        return true;
    }

    // A row of width pixels for an interlaced pass, before it is spread out.
    uint8_t* PassRow() const { return buffer_.get() + rows_ * rowStride_ + samplesBytes_; }

private:
    // The row buffers form a ring: the row above and the rows being made.
    unsigned Next(unsigned row) const { return row + 1 == rows_ ? 0 : row + 1; }
    uint8_t* Row(unsigned index) const { return buffer_.get() + index * rowStride_ + kPngRowFront; }

    void Convert(const uint8_t* cur, uint8_t* out, uint32_t width) const {
        const uint8_t* samples = h_.depth == 8 ? cur : Samples(cur, width);
        if (h_.palette)
            PngPaletteToBgra(table_, samples, out, int32_t(width));
        else
            PngSamplesToBgra(simd_, h_.channels, samples, out, int32_t(width));
        if (c_.colourKey) ApplyColourKey(cur, samples, out, width);
    }

    // Samples of 1, 2 or 4 bits to bytes (grey scaled to 0-255), or 16-bit samples
    // to their high bytes.
    const uint8_t* Samples(const uint8_t* cur, uint32_t width) const {
        uint8_t* out = buffer_.get() + rows_ * rowStride_;
        const std::size_t count = std::size_t(width) * h_.channels;
        if (h_.depth == 16) {
            for (std::size_t i = 0; i < count; ++i) out[i] = cur[2 * i];
            return out;
        }
        const int depth = h_.depth, perByte = 8 / depth, mask = (1 << depth) - 1;
        const uint8_t scale = h_.color == 0 ? kDepthScale[depth] : 1;
        for (std::size_t i = 0; i < count; ++i) {
            const int shift = 8 - depth * int(i % perByte + 1);
            out[i] = uint8_t(scale * ((cur[i / perByte] >> shift) & mask));
        }
        return out;
    }

    // tRNS on grey or RGB: a pixel of the key colour gets alpha 0 (16-bit samples are
    // compared whole).
    void ApplyColourKey(const uint8_t* cur, const uint8_t* samples, uint8_t* out,
                        uint32_t width) const {
        const int n = h_.channels;
        for (uint32_t x = 0; x < width; ++x) {
            bool match = true;
            for (int k = 0; k < n; ++k) {
                const std::size_t i = std::size_t(x) * n + k;
                match = match && (h_.depth == 16 ? (cur[2 * i] << 8 | cur[2 * i + 1]) == c_.key16[k]
                                                 : samples[i] == c_.key8[k]);
            }
            if (match) out[4 * x + 3] = 0;
        }
    }

    const Chunks& c_;
    const Header& h_;
    PngSimd simd_;
    int bpp_ = 1;
    uint32_t table_[256];
    Block buffer_;
    std::size_t rowStride_ = 0, rowBytes_ = 0, samplesBytes_ = 0;
    unsigned prior_ = 0;
    static constexpr std::size_t kGroupRowsUpTo = 64 << 10;  // row bytes
    unsigned rows_ = 5;  // the row above and up to 4 (16 of one-byte pixels) being made
};

// Asks for the filtered data a fixed distance ahead of the rows being made: the
// whole inflate left it in memory, and rows of the cheap filters wait on it (2-10 %
// off the time of RGB and RGBA photos). Not for pixels of fewer bytes, whose
// pixels out (4 bytes each) are the traffic that counts: there it cost 4 %.
class ReadAhead {
public:
    ReadAhead(const uint8_t* data, std::size_t size, bool wanted)
        : data_(data), size_(wanted ? size : 0) {}
    void Before(const uint8_t* at) {
        const std::size_t want = std::min(size_, std::size_t(at - data_) + kDistance);
        for (; next_ < want; next_ += 64) __builtin_prefetch(data_ + next_);
    }

private:
    static constexpr std::size_t kDistance = 128 << 10;
    const uint8_t* data_;
    std::size_t size_, next_ = 0;
};

// Non-interlaced: row y straight into the target's row y.
bool MakeRows(RowMaker& maker, const Header& h, const uint8_t* filtered, uint8_t* rows,
              int32_t pitch) {
    const std::size_t rowBytes = SizeOf(h, kWhole).rowBytes, stride = rowBytes + 1;
    maker.StartPass(rowBytes);
    ReadAhead ahead(filtered, stride * h.height, h.channels * h.depth >= 24);
    for (uint32_t y = 0; y < h.height;) {
        ahead.Before(filtered);
        uint8_t* out = rows + std::ptrdiff_t(y) * pitch;
        if (y + 15 < h.height && maker.MakeGroup<16>(filtered, stride, out, pitch, h.width)) {
            y += 16, filtered += 16 * stride;
            continue;
        }
        if (y + 3 < h.height && maker.MakeGroup<4>(filtered, stride, out, pitch, h.width)) {
            y += 4, filtered += 4 * stride;
            continue;
        }
        if (y + 1 < h.height &&
            maker.MakePair(filtered, filtered + stride, out, out + pitch, h.width)) {
            y += 2, filtered += 2 * stride;
            continue;
        }
        if (!maker.Make(filtered, out, h.width)) return false;
        ++y, filtered += stride;
    }
    return true;
}

// Adam7: each pass's rows into a row of its own, then spread over the picture.
bool MakeInterlacedRows(RowMaker& maker, const Header& h, const uint8_t* filtered, uint8_t* rows,
                        int32_t pitch) {
    uint8_t* const passRow = maker.PassRow();
    for (const Pass& p : kAdam7) {
        const PassSize s = SizeOf(h, p);
        if (s.width == 0 || s.height == 0) continue;
        maker.StartPass(s.rowBytes);
        for (uint32_t j = 0; j < s.height; ++j, filtered += s.rowBytes + 1) {
            if (!maker.Make(filtered, passRow, s.width)) return false;
            uint8_t* row = rows + std::ptrdiff_t(p.y0 + j * p.dy) * pitch;
            for (uint32_t i = 0; i < s.width; ++i)
                std::memcpy(row + std::size_t(p.x0 + i * p.dx) * 4, passRow + 4 * i, 4);
        }
    }
    return true;
}

// ---- inflating

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The IDAT chunks' data as one run: the file's own bytes for one chunk, else a copy.
struct Compressed {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    Block copy;
};

bool Gather(Bytes file, const Chunks& c, Compressed& out) {
    out.size = std::size_t(c.dataBytes);
    if (c.dataChunks == 1) {
        out.bytes = c.lastData;
        return true;
    }
    out.copy = AllocateBlock(out.size);
    if (!out.copy) return false;
    std::size_t at = c.firstData, filled = 0;
    while (filled < out.size) {  // every chunk up to IEND is whole (the walk checked)
        if (file.size() - at < 12) return false;
        const uint32_t length = BigEndian32(&file[at]);
        if (file.size() - at - 12 < length) return false;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            if (length > out.size - filled) return false;  // not the chunks the walk counted
            std::memcpy(out.copy.get() + filled, &file[at + 8], length);
            filled += length;
        }
        at += std::size_t(length) + 12;
    }
    out.bytes = out.copy.get();
    return true;
}

// stb's check of the two-byte zlib header.
bool ZlibHeaderFits(const Compressed& in) {
    if (in.size <= 2) return false;
    const int cmf = in.bytes[0], flags = in.bytes[1];
    return (cmf * 256 + flags) % 31 == 0 && !(flags & 32) && (cmf & 15) == 8;
}

enum class Inflated { Exactly, Short, Other };

Inflated InflateInto(const Compressed& in, bool rawDeflate, uint8_t* out, std::size_t size) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
        libdeflate_alloc_decompressor());
    if (!d) return Inflated::Other;
    const std::size_t skip = rawDeflate ? 0 : 2;
    std::size_t written = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        d.get(), in.bytes + skip, in.size - skip, out, size, nullptr, &written);
    if (result != LIBDEFLATE_SUCCESS) return Inflated::Other;
    return written == size ? Inflated::Exactly : Inflated::Short;
}

// Streams libdeflate turns down but stb's own inflate takes (data running on past
// the picture's, a cut stream stb completes with zero bits, codes stb allows):
// inflated by stb, into a block with row slack. Null with *failure set otherwise.
Block InflateAsStb(const Compressed& in, bool rawDeflate, std::size_t needed,
                   const char** failure) {
    int length = 0;
    char* out = stbi_zlib_decode_malloc_guesssize_headerflag(
        reinterpret_cast<const char*>(in.bytes), int(in.size),
        int(std::min<std::size_t>(needed, 1u << 30)), &length, rawDeflate ? 0 : 1);
    Block block(reinterpret_cast<uint8_t*>(out));
    const char* reason = stbi_failure_reason();
    *failure = block ? text::kCorruptPng
               : reason != nullptr && std::strcmp(reason, text::kOutOfMemory) == 0
                   ? text::kOutOfMemory
                   : text::kCorruptPng;
    if (!block || std::size_t(length) < needed) return nullptr;
    void* grown = Reallocate(block.get(), std::size_t(length) + kPngRowSlack);
    if (grown == nullptr) {
        *failure = text::kOutOfMemory;
        return nullptr;
    }
    block.release();
    return Block(static_cast<uint8_t*>(grown));
}

// Room behind the rows for inflating a non-interlaced picture's data there: the
// data ends kPngRowSlack bytes before the room does, and row y (width × 4 bytes
// from rows + y × pitch) must end before row y + 1's data begins.
uint64_t TailRoom(const Header& h, int64_t pitch) {
    const int64_t stride = int64_t(SizeOf(h, kWhole).rowBytes) + 1, height = h.height;
    const int64_t out = int64_t(h.width) * 4;
    const int64_t overlapFirst = out - stride,
                  overlapLast = (height - 1) * (pitch - stride) + out - stride;
    const int64_t need =
        height * (stride - pitch) + std::max<int64_t>({0, overlapFirst, overlapLast});
    return uint64_t(std::max<int64_t>(need, 0)) + kPngRowSlack;
}

// The room is worth asking for when it is small beside the rows.
bool WantsTail(const Header& h) {
    if (h.interlaced) return false;
    const int64_t pitch = (int64_t(h.width) * 4 + 15) / 16 * 16;
    return TailRoom(h, pitch) <= std::max<uint64_t>(65536, uint64_t(pitch) * h.height / 16);
}

#if IMAGELIB_WITH_ZLIB
// A target taking bands (a load into a box): the rows as zlib's streaming inflate
// gives them, so the picture's data is never whole. Nothing when the stream breaks
// or a filter is unknown: the whole decode reads it again, as stb would.
std::optional<ReadOutcome> DecodeInBands(Bytes bytes, const Chunks& c, ImageTarget& target,
                                         PngSimd simd) {
    const Header& h = c.header;
    const std::size_t rowBytes = SizeOf(h, kWhole).rowBytes;
    // The zlib header as stb checks it, from the first chunk (else the whole decode
    // decides).
    Compressed head;
    head.bytes = &bytes[c.firstData + 8];
    head.size = BigEndian32(&bytes[c.firstData]);
    if (!c.rawDeflate && !ZlibHeaderFits(head)) return std::nullopt;
    PngDataStream data(bytes, c.firstData, c.rawDeflate ? 0 : 2);
    RowMaker maker(c, simd);
    const Block filtered = AllocateBlock(rowBytes + 1 + kPngRowSlack);
    InOrderRows rows(target, RowOrder::TopDown);
    if (!data.Open() || !maker.Allocate() || !filtered ||
        !rows.Start(int32_t(h.width), int32_t(h.height)))
        return ReadOutcome::Declined();
    maker.StartPass(rowBytes);
    for (uint32_t y = 0; y < h.height; ++y) {
        const PngDataStream::Result read = data.Read(filtered.get(), rowBytes + 1);
        if (read == PngDataStream::Result::NoMemory) return ReadOutcome::Declined();
        if (read != PngDataStream::Result::Read ||
            !maker.Make(filtered.get(), rows.Next(), h.width))
            return std::nullopt;
    }
    rows.Finish();
    return ReadOutcome::Done();
}
#endif

ReadOutcome Decode(Bytes bytes, const Chunks& c, ImageTarget& target, PngSimd simd) {
    const Header& h = c.header;
    const uint64_t filteredBytes = FilteredBytes(h);
    // More than the data could inflate to: stb finds the data short.
    if (filteredBytes > kMaxInflateRatio * (c.dataBytes + 1) + 258)
        return ReadOutcome::Refuse(text::kCorruptPng);
    if (h.depth < 8 && h.channels * h.depth > 8) return ReadOutcome::Refuse(text::kCorruptPng);
    if (!c.rawDeflate && c.dataBytes <= 2) return ReadOutcome::Refuse(text::kCorruptPng);
#if IMAGELIB_WITH_ZLIB
    if (!h.interlaced && target.TakesBands())
        if (const std::optional<ReadOutcome> banded = DecodeInBands(bytes, c, target, simd))
            return *banded;
#endif

    int32_t pitch = 0;
    std::size_t roomGiven = 0;
    uint8_t* rows = nullptr;
    const bool tail = WantsTail(h);
    if (tail) {
        const int64_t pitchGuess = (int64_t(h.width) * 4 + 15) / 16 * 16;
        rows = target.RowsWithRoom(int32_t(h.width), int32_t(h.height), &pitch,
                                   std::size_t(TailRoom(h, pitchGuess)), &roomGiven);
    } else {
        rows = target.RowsWithRoom(int32_t(h.width), int32_t(h.height), &pitch);
    }
    if (rows == nullptr) return ReadOutcome::Declined();

    RowMaker maker(c, simd);
    // A working block that cannot be had fails the load as its image buffer would.
    if (!maker.Allocate()) return ReadOutcome::Declined();
    Compressed in;
    if (!Gather(bytes, c, in)) return ReadOutcome::Declined();
    const bool zlibFits = c.rawDeflate || ZlibHeaderFits(in);
    if (!zlibFits) return ReadOutcome::Refuse(text::kCorruptPng);

    const std::size_t size = std::size_t(filteredBytes);
    const bool inTail = tail && roomGiven > 0 && roomGiven >= TailRoom(h, pitch);
    Block own;
    uint8_t* filtered = nullptr;
    if (inTail) {
        filtered = rows + std::ptrdiff_t(h.height) * pitch + roomGiven - kPngRowSlack - size;
    } else {
        own = AllocateBlock(size + kPngRowSlack);
        if (!own) return ReadOutcome::Declined();
        filtered = own.get();
    }
    const Inflated inflated = InflateInto(in, c.rawDeflate, filtered, size);
    if (inflated == Inflated::Short) return ReadOutcome::Refuse(text::kCorruptPng);
    if (inflated == Inflated::Other) {
        const char* failure = nullptr;
        own = InflateAsStb(in, c.rawDeflate, size, &failure);
        if (!own) return ReadOutcome::Refuse(failure);
        filtered = own.get();
    }
    in = Compressed{};  // the compressed copy is no longer needed
    const bool made = h.interlaced ? MakeInterlacedRows(maker, h, filtered, rows, pitch)
                                   : MakeRows(maker, h, filtered, rows, pitch);
    return made ? ReadOutcome::Done() : ReadOutcome::Refuse(text::kCorruptPng);  // a filter above 4
}

bool Matches(Bytes head) {
    return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

ReadOutcome Info(Bytes bytes, PictureInfo& info) {
    if (!Matches(bytes)) return ReadOutcome::Refuse(text::kNotPng);
    Cursor in(bytes);
    for (;;) {
        const uint32_t length = in.Word32(), type = in.Word32();
        if (type == Type("CgBI")) {
            in.Skip(length);
            in.Skip(4);
            continue;
        }
        if (type != Type("IHDR")) return ReadOutcome::Refuse(text::kCorruptPng);
        Header h;
        if (const char* failure = ReadHeader(in, length, h)) return ReadOutcome::Refuse(failure);
        info.width = int32_t(h.width);
        info.height = int32_t(h.height);
        info.channels = h.palette ? 3 : h.channels;
        return ReadOutcome::Done();
    }
}

ReadOutcome DecodePng(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    return DecodePngAt(bytes, target, BestPngSimd());
}

}  // namespace

ReadOutcome DecodePngAt(Bytes bytes, ImageTarget& target, PngSimd simd) {
    if (!Matches(bytes)) return ReadOutcome::Refuse(text::kNotPng);
    if (!ChunksIntact(bytes)) return ReadOutcome::Refuse(text::kCorruptPng);
    Chunks chunks;
    if (const char* failure = WalkChunks(bytes, chunks)) return ReadOutcome::Refuse(failure);
    return Decode(bytes, chunks, target, simd);
}

// An input of n bytes may claim n × 8448 pixels: deflate's best of 1-bit pixels.
extern const Reader kPngReader{"png", Matches, Info, DecodePng, 8448};

}  // namespace imagelib::decode
