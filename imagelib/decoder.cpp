/*
 * Turns an image file or a block of memory into 8-bit R, G, B, A pixels, or records why it could
 * not. A DDS goes to its own reader; other formats pass a row of checks for damage and size, and
 * only what passes them is decoded by stb. DecodeMemoryInto and DecodeFileInto offer a JPEG to a
 * separate reader first, fall back on DecodeMemory and DecodeFile, and deliver the picture to an
 * ImageTarget. Failures share one text pointer, which the next failure overwrites.
 */
#include "imagelib/decoder.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <stb_image.h>

#include "imagelib/allocator.h"
#include "imagelib/dds_reader.h"
#include "imagelib/jpeg_reader.h"
#include "imagelib/pixel_convert.h"
#include "imagelib/stb_mends.h"

namespace imagelib {
namespace {
// Only the pointer is kept, so a text must stay alive for the rest of the run. A successful decode
// does not clear it, so it has a meaning only after a failed one.
const char* failureText = nullptr;

constexpr const char* kTooLarge = "Image too large to decode";
constexpr const char* kCorruptPng = "Corrupt PNG";
constexpr const char* kCorruptJpeg = "Corrupt JPEG";
constexpr const char* kPsdAlpha = "PSD type not supported: alpha channel";
constexpr const char* kTooShort = "Corrupt image: file too short for its size";
constexpr const char* kCorruptHdr = "Corrupt HDR";
constexpr const char* kPnm16 = "PNM not supported: 16-bit";

DecodedPicture Fail(const char* text) {
    failureText = text;
    return {};
}

// The picture gives this block back through Release, so stb has to allocate from the matching
// allocator.
DecodedPicture FromStb(stbi_uc* pixels, int width, int height) {
    // stb clears its text once a GIF header has been read; a GIF that then ends
    // without an image comes back with that empty text.
    const char* reason = stbi_failure_reason();
    if (pixels == nullptr) return Fail(reason != nullptr && *reason != '\0' ? reason : "Corrupt GIF");
    return DecodedPicture(pixels, width, height);
}

DecodedPicture FromStb16(stbi_us* pixels, int width, int height) {
    if (pixels == nullptr) return FromStb(nullptr, width, height);
    const char* failure = nullptr;
    DecodedPicture picture = ReduceTo8Bits(pixels, width, height, &failure);
    return picture ? std::move(picture) : Fail(failure);
}

// stb's size query gives a top-down BMP's height as it is stored, negative; its
// decoder then takes the absolute value.
bool TooLarge(int width, int height) {
    // Widening to 64 bits first keeps the absolute values and the product from overflowing. The
    // limit itself is allowed: 16384 × 8192 is exactly 2^27 and passes, 16384 × 8193 does not.
    return std::llabs(int64_t{width}) * std::llabs(int64_t{height}) > kMaxPicturePixels;
}

// stb does not check PNG chunk CRCs; a chunk whose CRC does not match marks the
// file corrupt. `read(buffer, count)` returns how many bytes it gave.
template <typename Read>
bool PngChunksIntact(Read read) {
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
        // Chunk lengths are big-endian: 00 00 00 0D gives 13. The first byte is widened before its
        // shift so that a set top bit does not land in the sign bit of an int.
        uint32_t remaining = uint32_t{buffer[0]} << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3];
        const bool last = std::memcmp(buffer + 4, "IEND", 4) == 0;
        uint32_t crc = 0xFFFFFFFFu;
        auto add = [&](const uint8_t* bytes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
        };
        // The CRC covers the chunk's type and data but not its length. The type has to be added,
        // and compared with IEND above, before the buffer is reused for the data.
        add(buffer + 4, 4);
        while (remaining > 0) {
            // Data passes through in pieces, so memory use does not depend on the claimed length:
            // 10000 bytes are read as 4096, 4096 and 1808.
            const std::size_t want = remaining < sizeof buffer ? remaining : sizeof buffer;
            if (read(buffer, want) != want) return true;
            add(buffer, want);
            remaining -= static_cast<uint32_t>(want);
        }
        if (read(buffer, 4) != 4) return true;
        const uint32_t stored = uint32_t{buffer[0]} << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3];
        // PNG stores the complement of the running value. IEND is checked like the other chunks
        // before the walk ends, and bytes after it are not looked at.
        if (stored != ~crc) return false;
        if (last) return true;
    }
}

bool IsPng(const uint8_t* bytes, std::size_t size) {
    return size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool PngMemoryIntact(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    return PngChunksIntact([&](uint8_t* out, std::size_t count) {
        // at never passes size, so the subtraction cannot wrap. Near the end fewer bytes are given
        // than asked for, which the walk takes as a cut file.
        const std::size_t given = count < size - at ? count : size - at;
        std::memcpy(out, bytes + at, given);
        at += given;
        return given;
    });
}

bool PngFileIntact(std::FILE* file) {
    const bool intact = PngChunksIntact(
        [file](uint8_t* out, std::size_t count) { return std::fread(out, 1, count, file); });
    std::rewind(file);
    return intact;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct BlockReleaser {
    void operator()(uint8_t* block) const { Release(block); }
};

DecodedPicture FromDds(const uint8_t* bytes, std::size_t size) {
    const char* failure = nullptr;
    DecodedPicture picture = DecodeDds(bytes, size, &failure);
    return picture ? std::move(picture) : Fail(failure);
}

// The first bytes of a file, enough for the DDS magic and a PIC header.
constexpr std::size_t kHeadBytes = 96;
struct Head {
    uint8_t bytes[kHeadBytes] = {};
    std::size_t size = 0;
};

Head PeekHead(std::FILE* file) {
    Head head;
    head.size = std::fread(head.bytes, 1, kHeadBytes, file);
    std::rewind(file);
    return head;
}

// stb's size query refuses a PIC header of more than 2^28 pixels as if it were no
// PIC at all, and its decoder would then allocate for it; so PIC sizes are read here.
bool PicTooLarge(const uint8_t* bytes, std::size_t size) {
    if (size < kHeadBytes || std::memcmp(bytes, "\x53\x80\xF6\x34", 4) != 0 ||
        std::memcmp(bytes + 88, "PICT", 4) != 0)
        return false;
    // The sizes are 16-bit big-endian values in the last four of the 96 bytes: 40 00 gives 16384.
    const int width = bytes[92] << 8 | bytes[93], height = bytes[94] << 8 | bytes[95];
    return TooLarge(width, height);
}

// Returns -1 if the seek or the tell fails. After a successful seek the file stands at its start,
// not where the caller had it.
long FileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::rewind(file);
    return size;
}

// A DDS file is read only as far as its header says a decode reaches; a file
// shorter than that is refused before anything is allocated for its pixels.
DecodedPicture DecodeDdsFile(std::FILE* file) {
    uint8_t header[kDdsHeaderSize] = {};
    const std::size_t headerBytes = std::fread(header, 1, sizeof header, file);
    const char* failure = nullptr;
    const uint64_t needed = DdsBytesNeeded(header, headerBytes, &failure);
    if (failure != nullptr) return Fail(failure);
    // FileSize also rewinds, so the read below starts again at byte 0 and the block includes the
    // header.
    const long fileSize = FileSize(file);
    // The last test matters where size_t is narrower than 64 bits: a count that would be cut short
    // is refused before it reaches Allocate.
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) < needed ||
        needed != static_cast<std::size_t>(needed))
        return Fail("Corrupt DDS");
    std::unique_ptr<uint8_t, BlockReleaser> bytes(static_cast<uint8_t*>(Allocate(needed)));
    if (!bytes) return Fail("Out of memory");
    if (std::fread(bytes.get(), 1, needed, file) != needed) return Fail("Corrupt DDS");
    return FromDds(bytes.get(), needed);
}
}  // namespace

// The old pixels are released before the new ones are taken, so without the self-test a picture
// assigned to itself would lose them. The source keeps its width and height but counts as empty,
// since only the pointer is tested.
DecodedPicture& DecodedPicture::operator=(DecodedPicture&& other) noexcept {
    if (this != &other) {
        Reset();
        pixels_ = other.pixels_;
        width_ = other.width_;
        height_ = other.height_;
        other.pixels_ = nullptr;
    }
    return *this;
}

// The caller now owns the block, and the destructor finds null. Width and height stay readable.
uint8_t* DecodedPicture::HandOver() { return std::exchange(pixels_, nullptr); }

void DecodedPicture::Reset() {
    Release(pixels_);
    pixels_ = nullptr;
}

// The checks share one open file, so each has to leave it at its start for the next one and for
// the final load.
DecodedPicture DecodeFile(const char* fileName) {
    File file(std::fopen(fileName, "rb"));
    if (!file) return Fail("Unable to open file");
    const Head head = PeekHead(file.get());
    if (HasDdsSignature(head.bytes, head.size)) return DecodeDdsFile(file.get());
    if (IsPsdWithAlpha(head.bytes, head.size)) return Fail(kPsdAlpha);
    if (!JpegTablesFit(file.get())) return Fail(kCorruptJpeg);
    if (!PnmNumbersFit(file.get())) return Fail("Corrupt PNM");
    if (PicTooLarge(head.bytes, head.size)) return Fail(kTooLarge);
    int width = 0, height = 0, channels = 0;
    // stbi_info_from_file leaves the file where it found it.
    if (stbi_info_from_file(file.get(), &width, &height, &channels) && TooLarge(width, height))
        return Fail(kTooLarge);
    if (TooShortForItsSize(head.bytes, head.size, uint64_t(FileSize(file.get())), width, height))
        return Fail(kTooShort);
    if (!HdrRunsComplete(file.get(), width, height)) return Fail(kCorruptHdr);
    if (IsPng(head.bytes, head.size) && !PngFileIntact(file.get())) return Fail(kCorruptPng);
    // A 16-bit PNG is loaded at full depth and reduced by ReduceTo8Bits. Arguments may be
    // evaluated in any order, so width and height may be read before the load sets them; the size
    // query has filled them already.
    if (IsPng(head.bytes, head.size) && stbi_is_16_bit_from_file(file.get()))
        return FromStb16(stbi_load_from_file_16(file.get(), &width, &height, &channels, 4),
                         width, height);
    if (IsBinaryPnm(head.bytes, head.size) && stbi_is_16_bit_from_file(file.get()))
        return Fail(kPnm16);
    // Kept as a statement of its own so that width and height are read after the load has set
    // them; for a top-down BMP the query left a negative height. The 4 asks stb for four channels
    // whatever the file holds.
    stbi_uc* pixels = stbi_load_from_file(file.get(), &width, &height, &channels, 4);
    return FromStb(pixels, width, height);
}

DecodedPicture DecodeMemory(const uint8_t* bytes, int32_t size) {
    if (size < 0) size = 0;
    if (HasDdsSignature(bytes, static_cast<std::size_t>(size)))
        return FromDds(bytes, static_cast<std::size_t>(size));
    if (IsPsdWithAlpha(bytes, static_cast<std::size_t>(size))) return Fail(kPsdAlpha);
    if (!JpegTablesFit(bytes, static_cast<std::size_t>(size))) return Fail(kCorruptJpeg);
    if (!PnmNumbersFit(bytes, static_cast<std::size_t>(size))) return Fail("Corrupt PNM");
    if (PicTooLarge(bytes, static_cast<std::size_t>(size))) return Fail(kTooLarge);
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes, size, &width, &height, &channels) && TooLarge(width, height))
        return Fail(kTooLarge);
    if (TooShortForItsSize(bytes, static_cast<std::size_t>(size), uint64_t(size), width, height))
        return Fail(kTooShort);
    if (!HdrRunsComplete(bytes, static_cast<std::size_t>(size), width, height))
        return Fail(kCorruptHdr);
    if (IsPng(bytes, static_cast<std::size_t>(size)) &&
        !PngMemoryIntact(bytes, static_cast<std::size_t>(size)))
        return Fail(kCorruptPng);
    if (IsPng(bytes, static_cast<std::size_t>(size)) && stbi_is_16_bit_from_memory(bytes, size))
        return FromStb16(stbi_load_16_from_memory(bytes, size, &width, &height, &channels, 4),
                         width, height);
    if (IsBinaryPnm(bytes, static_cast<std::size_t>(size)) &&
        stbi_is_16_bit_from_memory(bytes, size))
        return Fail(kPnm16);
    stbi_uc* pixels = stbi_load_from_memory(bytes, size, &width, &height, &channels, 4);
    return FromStb(pixels, width, height);
}

namespace {

// Takes the picture by value, so whatever the target does not adopt is released on return. Adopt
// has to leave the picture untouched when it answers NotMine, because its pixels are copied right
// after.
DecodeOutcome Into(DecodedPicture picture, ImageTarget& target) {
    if (!picture) return DecodeOutcome::Failed;
    const DecodeOutcome adopted = target.Adopt(picture);
    if (adopted != DecodeOutcome::NotMine) return adopted;
    int32_t pitch = 0;
    uint8_t* rows = target.Rows(picture.Width(), picture.Height(), &pitch);
    if (rows == nullptr) return DecodeOutcome::TargetFailed;
    CopyRGBAToBGRA(rows, picture.Pixels(), pitch, picture.Width() * 4, picture.Width(),
                   picture.Height());
    return DecodeOutcome::Decoded;
}

bool IsJpeg(const uint8_t* bytes, std::size_t size) {
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// A JPEG file, read whole for the JPEG reader; null for any other file (or one too
// large for a 32-bit count), which DecodeFile then reads.
std::unique_ptr<uint8_t, BlockReleaser> ReadForJpegReader(std::FILE* file, int32_t* size,
                                                             bool* outOfMemory) {
    const Head head = PeekHead(file);
    const long fileSize = FileSize(file);
    if (fileSize < 3 || fileSize > INT32_MAX || !IsJpeg(head.bytes, head.size)) return nullptr;
    std::unique_ptr<uint8_t, BlockReleaser> bytes(static_cast<uint8_t*>(Allocate(std::size_t(fileSize))));
    *outOfMemory = !bytes;
    // A short read also gives null but leaves the flag false, so the caller turns to DecodeFile
    // and does not report a lack of memory.
    if (!bytes || std::fread(bytes.get(), 1, std::size_t(fileSize), file) != std::size_t(fileSize))
        return nullptr;
    *size = static_cast<int32_t>(fileSize);
    return bytes;
}

}  // namespace

DecodeOutcome ImageTarget::Adopt(DecodedPicture&) { return DecodeOutcome::NotMine; }

// A JPEG goes to the JPEG reader first; what it leaves, DecodeMemory reads. (The
// JPEG reader refuses an oversized Huffman table on its own, with the text
// JpegTablesFit gives.)
DecodeOutcome DecodeMemoryInto(const uint8_t* bytes, int32_t size, ImageTarget& target) {
    const std::size_t count = size < 0 ? 0 : static_cast<std::size_t>(size);
    DecodeOutcome outcome = DecodeOutcome::NotMine;
    if (IsJpeg(bytes, count)) {
        const char* failure = nullptr;
        outcome = ReadJpeg(bytes, count, target, &failure);
        if (outcome == DecodeOutcome::Failed) failureText = failure;
    }
    // Bytes that are not a JPEG and a JPEG the reader declines both arrive here as NotMine;
    // otherwise DecodeMemory does not run.
    return outcome != DecodeOutcome::NotMine ? outcome : Into(DecodeMemory(bytes, size), target);
}

DecodeOutcome DecodeFileInto(const char* fileName, ImageTarget& target) {
    {
        // This scope closes the file and frees the block before the fallback below opens the file
        // again by name.
        File file(std::fopen(fileName, "rb"));
        if (!file) return Into(Fail("Unable to open file"), target);
        int32_t size = 0;
        bool outOfMemory = false;
        const auto bytes = ReadForJpegReader(file.get(), &size, &outOfMemory);
        if (outOfMemory) return Into(Fail("Out of memory"), target);
        if (bytes) return DecodeMemoryInto(bytes.get(), size, target);
    }
    return Into(DecodeFile(fileName), target);
}

const char* DecoderFailureText() { return failureText; }

}  // namespace imagelib
