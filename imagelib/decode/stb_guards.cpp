#include "imagelib/decode/stb_guards.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "imagelib/core/allocator.h"

namespace imagelib {

bool IsBinaryPnm(const uint8_t* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

namespace {

// The bytes of a picture, from memory or from a file; -1 past the end.
class Source {
public:
    virtual ~Source() = default;
    virtual int Get() = 0;
    virtual void Skip(long count) = 0;
};

class MemorySource final : public Source {
public:
    MemorySource(const uint8_t* bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
    int Get() override { return at_ < end_ ? *at_++ : -1; }
    void Skip(long count) override {
        at_ = count >= end_ - at_ ? end_ : at_ + count;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

class FileSource final : public Source {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    int Get() override {
        const int c = std::fgetc(file_);
        return c == EOF ? -1 : c;
    }
    void Skip(long count) override { std::fseek(file_, count, SEEK_CUR); }

private:
    std::FILE* file_;
};

constexpr int kEnd = -1;
constexpr int kNoMarker = -2;

// stb's marker read: a byte other than 0xFF is no marker; a run of 0xFF is one.
int ReadMarker(Source& in) {
    int x = in.Get();
    if (x != 0xFF) return x < 0 ? kEnd : kNoMarker;
    while (x == 0xFF) x = in.Get();
    return x < 0 ? kEnd : x;
}

int ReadLength(Source& in) {
    const int high = in.Get(), low = in.Get();
    return low < 0 ? -1 : high << 8 | low;
}

void SkipSegment(Source& in) {
    const int length = ReadLength(in);
    if (length > 2) in.Skip(length - 2);
}

// Which Huffman tables a file has defined: bits 0-3 the DC tables, 4-7 the AC ones.
using TableSet = unsigned;
TableSet TableBit(int kind) { return 1u << ((kind >> 4) * 4 + (kind & 15)); }

// One DHT segment, table by table as stb reads it (it ignores the segment length
// for that): false as soon as a table has more than 256 codes.
bool HuffmanSegmentFits(Source& in, TableSet* defined) {
    int left = ReadLength(in) - 2;
    while (left > 0) {
        const int kind = in.Get();
        if (kind < 0 || kind >> 4 > 1 || (kind & 15) > 3) return true;  // stb stops here
        int codes = 0;
        for (int i = 0; i < 16; ++i) {
            const int count = in.Get();
            codes += count < 0 ? 0 : count;
        }
        if (codes > 256) return false;
        in.Skip(codes);
        left -= 17 + codes;
        *defined |= TableBit(kind);
    }
    return true;
}

// A scan header: false when the scan decodes with a table never defined (stb's
// tables are not cleared, so it would read whatever the heap held). A baseline scan
// uses each component's DC and AC table; a progressive one its DC table in a first
// DC scan, its AC table in an AC scan, none in a DC refinement.
bool ScanTablesDefined(Source& in, bool progressive, TableSet defined) {
    const int length = ReadLength(in);
    const int count = in.Get();
    if (count < 1 || count > 4 || length != 6 + 2 * count) return true;  // stb refuses it
    int tables[4] = {};
    for (int i = 0; i < count; ++i) {
        in.Get();
        tables[i] = in.Get();
    }
    const int spectralStart = in.Get();
    in.Get();
    const int approximation = in.Get();
    if (approximation < 0) return true;
    const bool usesDc = !progressive || (spectralStart == 0 && approximation >> 4 == 0);
    const bool usesAc = !progressive || spectralStart != 0;
    for (int i = 0; i < count; ++i) {
        if (usesDc && !(defined & TableBit(tables[i] >> 4 & 15))) return false;
        if (usesAc && !(defined & TableBit(0x10 | (tables[i] & 15)))) return false;
    }
    return true;
}

bool IsFrameStart(int marker) { return marker >= 0xC0 && marker <= 0xC2; }
bool IsRestart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Skips entropy-coded data (stuffed 0xFF 0x00 and restart markers included) and
// returns the marker that ends it.
int SkipEntropyData(Source& in) {
    for (;;) {
        int x = in.Get();
        if (x < 0) return kEnd;
        if (x != 0xFF) continue;
        while (x == 0xFF) x = in.Get();
        if (x < 0) return kEnd;
        if (x != 0 && !IsRestart(x)) return x;
    }
}

// The markers stb reads: before the frame header it skips bytes between segments;
// after it, scans and their entropy-coded data, tables and the end marker. Any
// marker stb refuses ends the walk, as it ends stb's reading.
bool WalkJpeg(Source& in) {
    if (ReadMarker(in) != 0xD8) return true;
    bool inFrame = false, progressive = false;
    TableSet defined = 0;
    int marker = ReadMarker(in);
    for (;;) {
        while (!inFrame && marker == kNoMarker) marker = ReadMarker(in);
        if (marker == kEnd || marker == 0xD9) return true;
        if (marker == 0xC4) {
            if (!HuffmanSegmentFits(in, &defined)) return false;
        } else if (IsFrameStart(marker)) {
            if (inFrame) return true;
            SkipSegment(in);
            inFrame = true;
            progressive = marker == 0xC2;
        } else if (marker == 0xDA && inFrame) {
            if (!ScanTablesDefined(in, progressive, defined)) return false;
            marker = SkipEntropyData(in);
            continue;
        } else if (marker == 0xDB || marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF) ||
                   marker == 0xFE || (marker == 0xDC && inFrame)) {
            SkipSegment(in);
        } else {
            return true;
        }
        marker = ReadMarker(in);
    }
}

}  // namespace

bool IsPsdWithAlpha(const uint8_t* bytes, std::size_t size) {
    if (size < 14 || std::memcmp(bytes, "8BPS", 4) != 0) return false;
    const int channels = bytes[12] << 8 | bytes[13];
    return channels >= 4 && channels <= 16;  // stb refuses more itself
}

bool JpegTablesFit(const uint8_t* bytes, std::size_t size) {
    MemorySource in(bytes, size);
    return WalkJpeg(in);
}

bool JpegTablesFit(std::FILE* file) {
    FileSource in(file);
    const bool fit = WalkJpeg(in);
    std::rewind(file);
    return fit;
}

bool IsJpeg(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    if (size == 0 || bytes[0] != 0xFF) return false;
    while (at < size && bytes[at] == 0xFF) ++at;
    return at < size && bytes[at] == 0xD8;
}

namespace {

bool StartsWith(const uint8_t* bytes, std::size_t size, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(bytes, prefix, length) == 0;
}

// PNG: deflate's best, 258 bytes from two bits, of 1-bit pixels; GIF: a 12-bit LZW
// code for a string of at most 4096 pixels; JPEG: one bit per 8 × 8 block in a
// first DC scan; TGA and PSD: a 2-byte run of 128 one-byte pixels; HDR: 127 pixels
// per run of each of 4 samples; PIC: a run of 65535 pixels in 3 bytes or more;
// PNM: one byte per sample; BMP: one bit per pixel.
uint64_t MaxPixelsPerByte(const uint8_t* head, std::size_t size) {
    if (StartsWith(head, size, "\x89PNG")) return 8448;
    if (StartsWith(head, size, "GIF8")) return 4096;
    if (StartsWith(head, size, "BM")) return 8;
    if (StartsWith(head, size, "8BPS")) return 64;
    if (StartsWith(head, size, "\x53\x80\xF6\x34")) return 32768;
    if (IsJpeg(head, size)) return 512;
    if (IsBinaryPnm(head, size)) return 1;
    if (StartsWith(head, size, "#?")) return 32;
    return 64;  // TGA, which has no signature
}

}  // namespace

bool TooShortForItsSize(const uint8_t* head, std::size_t headSize, uint64_t fileSize,
                        int width, int height) {
    const uint64_t perByte = MaxPixelsPerByte(head, headSize);
    // A top-down BMP's height comes from stb's size query negative.
    const uint64_t pixels = uint64_t(std::llabs(width)) * uint64_t(std::llabs(height));
    return pixels > fileSize * perByte;
}

namespace {

// Skips the header lines up to the empty one (stb takes a line that starts with a
// zero byte as empty too) and the resolution line after it.
bool SkipHdrHeader(Source& in) {
    bool lineStart = false;  // the walk starts inside the first line
    for (int c = in.Get(); c >= 0; c = in.Get()) {
        if (lineStart && (c == '\n' || c == 0)) {
            while (c >= 0 && c != '\n') c = in.Get();           // the rest of the empty line
            for (c = in.Get(); c >= 0 && c != '\n';) c = in.Get();  // the resolution line
            return c == '\n';
        }
        lineStart = c == '\n';
    }
    return false;
}

// One run-length channel of a scanline; false when the data ends inside it.
// A run or dump that overshoots the line makes stb refuse the file: true.
bool HdrChannelComplete(Source& in, int width) {
    for (int i = 0; i < width;) {
        int count = in.Get();
        if (count < 0) return false;
        if (count > 128) {
            count -= 128;
            if (in.Get() < 0) return false;
        } else {
            in.Skip(count);
        }
        if (count > width - i) return true;
        i += count;
    }
    return true;
}

bool WalkHdr(Source& in, int width, int height) {
    if (in.Get() != '#' || in.Get() != '?') return true;
    if (width < 8 || width >= 32768 || !SkipHdrHeader(in)) return true;  // read flat
    for (int row = 0; row < height; ++row) {
        const int c1 = in.Get(), c2 = in.Get(), high = in.Get();
        if (high < 0) return false;
        if (c1 != 2 || c2 != 2 || (high & 0x80)) return true;  // the rest is read flat
        const int low = in.Get();
        if (low < 0) return false;
        if ((high << 8 | low) != width) return true;            // stb refuses it
        for (int channel = 0; channel < 4; ++channel)
            if (!HdrChannelComplete(in, width)) return false;
    }
    return true;
}

}  // namespace

bool HdrRunsComplete(const uint8_t* bytes, std::size_t size, int width, int height) {
    MemorySource in(bytes, size);
    return WalkHdr(in, width, height);
}

bool HdrRunsComplete(std::FILE* file, int width, int height) {
    FileSource in(file);
    const bool complete = WalkHdr(in, width, height);
    std::rewind(file);
    return complete;
}

DecodedPicture ReduceTo8Bits(uint16_t* pixels, int32_t width, int32_t height, const char** failure) {
    const std::size_t samples = std::size_t(width) * std::size_t(height) * 4;
    auto* reduced = static_cast<uint8_t*>(Allocate(samples));
    if (reduced != nullptr)
        for (std::size_t i = 0; i < samples; ++i) reduced[i] = static_cast<uint8_t>(pixels[i] >> 8);
    Release(pixels);
    if (reduced == nullptr) {
        *failure = "Out of memory";
        return {};
    }
    return DecodedPicture(reduced, width, height);
}

namespace {

bool IsPnmSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space and "#" comments, as stb skips them; returns the next character.
int SkipPnmSpace(Source& in, int c) {
    for (;;) {
        while (c >= 0 && IsPnmSpace(c)) c = in.Get();
        if (c != '#') return c;
        while (c >= 0 && c != '\n' && c != '\r') c = in.Get();
    }
}

bool WalkPnm(Source& in) {
    if (in.Get() != 'P') return true;
    const int kind = in.Get();
    if (kind != '5' && kind != '6') return true;
    int c = in.Get();
    for (int number = 0; number < 3; ++number) {
        c = SkipPnmSpace(in, c);
        int64_t value = 0;
        for (; c >= '0' && c <= '9'; c = in.Get()) {
            value = value * 10 + (c - '0');
            if (value > 0x7FFFFFFF) return false;
        }
    }
    return true;
}

}  // namespace

bool PnmNumbersFit(const uint8_t* bytes, std::size_t size) {
    MemorySource in(bytes, size);
    return WalkPnm(in);
}

bool PnmNumbersFit(std::FILE* file) {
    FileSource in(file);
    const bool fit = WalkPnm(in);
    std::rewind(file);
    return fit;
}

namespace {

// stb does not check PNG chunk CRCs; a chunk whose CRC does not match marks the
// file corrupt. `read(buffer, count)` returns how many bytes it gave.
template <typename Read>
bool ChunksIntact(Read read) {
    static const auto table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    uint8_t buffer[4096];
    if (read(buffer, 8) != 8) return true;
    for (;;) {
        if (read(buffer, 8) != 8) return true;  // a cut file is left to the decoder
        uint32_t remaining = uint32_t{buffer[0]} << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3];
        const bool last = std::memcmp(buffer + 4, "IEND", 4) == 0;
        uint32_t crc = 0xFFFFFFFFu;
        auto add = [&](const uint8_t* bytes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
        };
        add(buffer + 4, 4);
        while (remaining > 0) {
            const std::size_t want = remaining < sizeof buffer ? remaining : sizeof buffer;
            if (read(buffer, want) != want) return true;
            add(buffer, want);
            remaining -= static_cast<uint32_t>(want);
        }
        if (read(buffer, 4) != 4) return true;
        const uint32_t stored = uint32_t{buffer[0]} << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3];
        if (stored != ~crc) return false;
        if (last) return true;
    }
}

}  // namespace

bool IsPng(const uint8_t* bytes, std::size_t size) {
    return size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool PngChunksIntact(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    return ChunksIntact([&](uint8_t* out, std::size_t count) {
        const std::size_t given = count < size - at ? count : size - at;
        std::memcpy(out, bytes + at, given);
        at += given;
        return given;
    });
}

bool PngChunksIntact(std::FILE* file) {
    const bool intact = ChunksIntact(
        [file](uint8_t* out, std::size_t count) { return std::fread(out, 1, count, file); });
    std::rewind(file);
    return intact;
}

bool PicTooLarge(const uint8_t* head, std::size_t headSize, int64_t maxPixels) {
    if (headSize < kPicHeaderSize || std::memcmp(head, "\x53\x80\xF6\x34", 4) != 0 ||
        std::memcmp(head + 88, "PICT", 4) != 0)
        return false;
    const int width = head[92] << 8 | head[93], height = head[94] << 8 | head[95];
    return int64_t{width} * height > maxPixels;
}

}  // namespace imagelib
