#include "imagelib/decode/dispatch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <stb_image.h>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/dds_reader.h"
#include "imagelib/decode/turbojpeg_reader.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/decode/stb_guards.h"

namespace imagelib {
namespace {
const char* failureText = nullptr;

constexpr const char* kTooLarge = kTooLargeText;
constexpr const char* kCorruptPng = "Corrupt PNG";
constexpr const char* kCorruptJpeg = "Corrupt JPEG";
constexpr const char* kPsdAlpha = "PSD type not supported: alpha channel";
constexpr const char* kTooShort = kTooShortText;
constexpr const char* kCorruptHdr = "Corrupt HDR";
constexpr const char* kPnm16 = "PNM not supported: 16-bit";

DecodedPicture Fail(const char* text) {
    failureText = text;
    return {};
}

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
    return std::llabs(int64_t{width}) * std::llabs(int64_t{height}) > kMaxPicturePixels;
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
constexpr std::size_t kHeadBytes = kPicHeaderSize;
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
    const long fileSize = FileSize(file);
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) < needed ||
        needed != static_cast<std::size_t>(needed))
        return Fail("Corrupt DDS");
    std::unique_ptr<uint8_t, BlockReleaser> bytes(static_cast<uint8_t*>(Allocate(needed)));
    if (!bytes) return Fail("Out of memory");
    if (std::fread(bytes.get(), 1, needed, file) != needed) return Fail("Corrupt DDS");
    return FromDds(bytes.get(), needed);
}
// One load's bytes as the checks before stb and stb itself read them: a block in
// memory, or an open file read from its start (every check rewinds it). `head` is
// the whole block, or a file's first bytes.
class StbInput {
public:
    StbInput(const uint8_t* bytes, std::size_t size)
        : head_(bytes), headSize_(size), size_(size), bytes_(bytes) {}
    explicit StbInput(std::FILE* file)
        : peek_(PeekHead(file)), head_(peek_.bytes), headSize_(peek_.size),
          size_(uint64_t(FileSize(file))), file_(file) {}
    StbInput(const StbInput&) = delete;
    StbInput& operator=(const StbInput&) = delete;

    bool JpegTablesFit() const {
        return file_ ? imagelib::JpegTablesFit(file_) : imagelib::JpegTablesFit(bytes_, size_);
    }
    bool PnmNumbersFit() const {
        return file_ ? imagelib::PnmNumbersFit(file_) : imagelib::PnmNumbersFit(bytes_, size_);
    }
    bool HdrRunsComplete(int width, int height) const {
        return file_ ? imagelib::HdrRunsComplete(file_, width, height)
                     : imagelib::HdrRunsComplete(bytes_, size_, width, height);
    }
    bool PngIntact() const { return file_ ? PngChunksIntact(file_) : PngChunksIntact(bytes_, size_); }
    // stbi_info_from_file leaves the file where it found it.
    bool Info(int* width, int* height, int* channels) const {
        return file_ ? stbi_info_from_file(file_, width, height, channels)
                     : stbi_info_from_memory(bytes_, StbCount(), width, height, channels);
    }
    bool Is16Bit() const {
        return file_ ? stbi_is_16_bit_from_file(file_) : stbi_is_16_bit_from_memory(bytes_, StbCount());
    }
    stbi_uc* Load(int* width, int* height, int* channels) const {
        return file_ ? stbi_load_from_file(file_, width, height, channels, 4)
                     : stbi_load_from_memory(bytes_, StbCount(), width, height, channels, 4);
    }
    stbi_us* Load16(int* width, int* height, int* channels) const {
        return file_ ? stbi_load_from_file_16(file_, width, height, channels, 4)
                     : stbi_load_16_from_memory(bytes_, StbCount(), width, height, channels, 4);
    }
    const uint8_t* HeadBytes() const { return head_; }
    std::size_t HeadSize() const { return headSize_; }
    uint64_t Size() const { return size_; }

private:
    int StbCount() const { return static_cast<int>(size_); }  // came from an int32_t

    const Head peek_{};
    const uint8_t* const head_;
    const std::size_t headSize_;
    const uint64_t size_;
    const uint8_t* const bytes_ = nullptr;
    std::FILE* const file_ = nullptr;
};

// What stb reads, after the checks that keep it away from its faults.
DecodedPicture DecodeWithStb(const StbInput& input) {
    const uint8_t* head = input.HeadBytes();
    const std::size_t headSize = input.HeadSize();
    if (IsPsdWithAlpha(head, headSize)) return Fail(kPsdAlpha);
    if (!input.JpegTablesFit()) return Fail(kCorruptJpeg);
    if (!input.PnmNumbersFit()) return Fail("Corrupt PNM");
    if (PicTooLarge(head, headSize, kMaxPicturePixels)) return Fail(kTooLarge);
    int width = 0, height = 0, channels = 0;
    if (input.Info(&width, &height, &channels) && TooLarge(width, height)) return Fail(kTooLarge);
    if (TooShortForItsSize(head, headSize, input.Size(), width, height)) return Fail(kTooShort);
    if (!input.HdrRunsComplete(width, height)) return Fail(kCorruptHdr);
    const bool png = IsPng(head, headSize);
    if (png && !input.PngIntact()) return Fail(kCorruptPng);
    if (png && input.Is16Bit())
        return FromStb16(input.Load16(&width, &height, &channels), width, height);
    if (IsBinaryPnm(head, headSize) && input.Is16Bit()) return Fail(kPnm16);
    return FromStb(input.Load(&width, &height, &channels), width, height);
}
}  // namespace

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

uint8_t* DecodedPicture::HandOver() { return std::exchange(pixels_, nullptr); }

void DecodedPicture::Reset() {
    Release(pixels_);
    pixels_ = nullptr;
}

namespace {
// A file opened for reading, from its start.
DecodedPicture DecodeOpenFile(std::FILE* file) {
    const StbInput input(file);
    if (HasDdsSignature(input.HeadBytes(), input.HeadSize())) return DecodeDdsFile(file);
    return DecodeWithStb(input);
}
}  // namespace

DecodedPicture DecodeFile(const char* fileName) {
    File file(std::fopen(fileName, "rb"));
    if (!file) return Fail("Unable to open file");
    return DecodeOpenFile(file.get());
}

DecodedPicture DecodeMemory(const uint8_t* bytes, int32_t size) {
    const std::size_t count = size < 0 ? 0 : static_cast<std::size_t>(size);
    if (HasDdsSignature(bytes, count)) return FromDds(bytes, count);
    return DecodeWithStb(StbInput(bytes, count));
}

namespace {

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

// A JPEG file, read whole for the JPEG reader; null for any other file (or one too
// large for a 32-bit count), which is then decoded from the same open file.
std::unique_ptr<uint8_t, BlockReleaser> ReadForJpegReader(std::FILE* file, int32_t* size,
                                                             bool* outOfMemory) {
    const Head head = PeekHead(file);
    const long fileSize = FileSize(file);
    if (fileSize < 3 || fileSize > INT32_MAX || !IsJpeg(head.bytes, head.size)) return nullptr;
    std::unique_ptr<uint8_t, BlockReleaser> bytes(static_cast<uint8_t*>(Allocate(std::size_t(fileSize))));
    *outOfMemory = !bytes;
    if (!bytes || std::fread(bytes.get(), 1, std::size_t(fileSize), file) != std::size_t(fileSize))
        return nullptr;
    *size = static_cast<int32_t>(fileSize);
    return bytes;
}

}  // namespace

DecodeOutcome ImageTarget::Adopt(DecodedPicture&) { return DecodeOutcome::NotMine; }

// A JPEG goes to the JPEG reader first; what it leaves, DecodeMemory reads.
DecodeOutcome DecodeMemoryInto(const uint8_t* bytes, int32_t size, ImageTarget& target) {
    const std::size_t count = size < 0 ? 0 : static_cast<std::size_t>(size);
    DecodeOutcome outcome = DecodeOutcome::NotMine;
    if (IsJpeg(bytes, count)) {
        // The same refusals as on the stb path, so that both builds agree.
        if (!JpegTablesFit(bytes, count)) return Into(Fail(kCorruptJpeg), target);
        const char* failure = nullptr;
        outcome = ReadJpeg(bytes, count, target, &failure);
        if (outcome == DecodeOutcome::Failed) failureText = failure;
    }
    return outcome != DecodeOutcome::NotMine ? outcome : Into(DecodeMemory(bytes, size), target);
}

// The file is opened once: a JPEG is read whole for the JPEG reader, anything else
// from the same open file, rewound.
DecodeOutcome DecodeFileInto(const char* fileName, ImageTarget& target) {
    File file(std::fopen(fileName, "rb"));
    if (!file) return Into(Fail("Unable to open file"), target);
    int32_t size = 0;
    bool outOfMemory = false;
    const auto bytes = ReadForJpegReader(file.get(), &size, &outOfMemory);
    if (outOfMemory) return Into(Fail("Out of memory"), target);
    if (bytes) return DecodeMemoryInto(bytes.get(), size, target);
    std::rewind(file.get());
    return Into(DecodeOpenFile(file.get()), target);
}

const char* DecoderFailureText() { return failureText; }

}  // namespace imagelib
