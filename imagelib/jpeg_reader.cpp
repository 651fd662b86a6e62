#include "imagelib/jpeg_reader.h"

// Without the codec libraries (IMAGELIB_FAST_CODECS unset) stb_image reads everything.
#if IMAGELIB_FAST_CODECS

#include <memory>

#include <turbojpeg.h>

namespace imagelib {
namespace {

struct DecompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorDeleter>;

uint32_t Be16(const uint8_t* bytes) { return uint32_t{bytes[0]} << 8 | bytes[1]; }

// Walks the markers to the first start of frame: true when it is baseline (C0),
// extended (C1) or progressive (C2) Huffman coding with 8-bit samples.
bool HuffmanEightBit(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 2;
    while (at + 4 < size) {
        if (bytes[at] != 0xFF) return false;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (frame) return marker <= 0xC2 && at + 4 < size && bytes[at + 4] == 8;
        if (marker == 0xDA || marker == 0xD9) return false;  // scan or end before any frame
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        at += 2 + Be16(bytes + at + 2);
    }
    return false;
}

}  // namespace

DecodeOutcome ReadJpeg(const uint8_t* bytes, std::size_t size, ImageTarget& target,
                       const char** failure) {
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || !HuffmanEightBit(bytes, size))
        return DecodeOutcome::NotMine;
    const auto length = static_cast<unsigned long>(size);
    Decompressor handle(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (!handle || tjDecompressHeader3(handle.get(), bytes, length, &width, &height,
                                       &subsampling, &colourspace) != 0 ||
        colourspace == TJCS_CMYK || colourspace == TJCS_YCCK)
        return DecodeOutcome::NotMine;
    if (int64_t{width} * height > kMaxPicturePixels) {
        *failure = "Image too large to decode";
        return DecodeOutcome::Failed;
    }
    int32_t pitch = 0;
    uint8_t* rows = target.Rows(width, height, &pitch);
    if (rows == nullptr) return DecodeOutcome::TargetFailed;
    // A warning (such as data cut short) still leaves a whole picture, as stb_image does.
    if (tjDecompress2(handle.get(), bytes, length, rows, width, pitch, height, TJPF_BGRA, 0) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        *failure = "Corrupt JPEG";
        return DecodeOutcome::Failed;
    }
    return DecodeOutcome::Decoded;
}

}  // namespace imagelib

#else

namespace imagelib {

DecodeOutcome ReadJpeg(const uint8_t*, std::size_t, ImageTarget&, const char**) {
    return DecodeOutcome::NotMine;
}

}  // namespace imagelib

#endif  // IMAGELIB_FAST_CODECS
