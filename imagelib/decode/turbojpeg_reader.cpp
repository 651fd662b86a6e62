#include "imagelib/decode/turbojpeg_reader.h"

// Without the codec libraries (IMAGELIB_FAST_CODECS unset) stb_image reads everything.
#if IMAGELIB_FAST_CODECS

#include <memory>

#include <turbojpeg.h>

#include "imagelib/decode/stb_guards.h"

namespace imagelib {
namespace {

struct DecompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorDeleter>;

uint32_t Be16(const uint8_t* bytes) { return uint32_t{bytes[0]} << 8 | bytes[1]; }

// The first frame header (SOF): its sample precision and size; all 0 when the
// markers end before one.
struct Frame {
    int precision = 0, width = 0, height = 0;
};

Frame FirstFrame(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 2;
    while (at + 4 < size) {
        if (bytes[at] != 0xFF) return {};
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 8 >= size) return {bytes[at + 4], 0, 0};
            return {bytes[at + 4], int(Be16(bytes + at + 7)), int(Be16(bytes + at + 5))};
        }
        if (marker == 0xDA || marker == 0xD9) return {};  // scan or end before any frame
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        at += 2 + Be16(bytes + at + 2);
    }
    return {};
}

// Ink on paper, as stb_image turns a CMYK picture into colours: each of C, M, Y
// (inverted, as the JPEG stores them) times K over 255, rounded.
uint8_t Blinn(uint8_t x, uint8_t y) {
    const unsigned t = unsigned{x} * y + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// C, M, Y, K pixels (from TurboJPEG, YCCK already turned into CMYK) into B, G, R, A.
void CmykRowsToBgra(uint8_t* rows, int32_t pitch, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y, rows += pitch)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = rows + std::size_t(x) * 4;
            const uint8_t c = p[0], m = p[1], yellow = p[2], k = p[3];
            p[0] = Blinn(yellow, k);
            p[1] = Blinn(m, k);
            p[2] = Blinn(c, k);
            p[3] = 255;
        }
}

constexpr const char* kCorrupt = "Corrupt JPEG";

// The text of a limit every reader keeps that a picture of width × height in `size`
// bytes breaks, or null.
const char* LimitRefusal(const uint8_t* bytes, std::size_t size, int width, int height) {
    if (int64_t{width} * height > kMaxPicturePixels) return kTooLargeText;
    if (TooShortForItsSize(bytes, size, size, width, height)) return kTooShortText;
    return nullptr;
}

}  // namespace

DecodeOutcome ReadJpeg(const uint8_t* bytes, std::size_t size, ImageTarget& target,
                       const char** failure) {
    // Fill bytes before the start of image, which stb_image accepts too.
    while (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF) ++bytes, --size;
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return DecodeOutcome::NotMine;
    // Every JPEG ends here: stb_image's JPEG decoder is kept away from hostile data
    // (it shifts its bit buffer out of range on some corrupt scans).
    const Frame frame = FirstFrame(bytes, size);
    if (frame.precision != 0 && frame.precision != 8) {
        *failure = "JPEG format not supported: 8-bit only";
        return DecodeOutcome::Failed;
    }
    // The limits every reader keeps, from the frame header before TurboJPEG reads on.
    if ((*failure = LimitRefusal(bytes, size, frame.width, frame.height)) != nullptr)
        return DecodeOutcome::Failed;
    const auto length = static_cast<unsigned long>(size);
    Decompressor handle(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // A header that only draws a warning still gives the picture's size.
    const bool headerRead = handle && (tjDecompressHeader3(handle.get(), bytes, length, &width,
                                                           &height, &subsampling, &colourspace) == 0 ||
                                       tjGetErrorCode(handle.get()) == TJERR_WARNING);
    if (!headerRead || width < 1 || height < 1) {
        *failure = handle ? kCorrupt : "Out of memory";
        return DecodeOutcome::Failed;
    }
    // Again on the size TurboJPEG will decode: it finds a frame past stray bytes.
    if ((*failure = LimitRefusal(bytes, size, width, height)) != nullptr)
        return DecodeOutcome::Failed;
    int32_t pitch = 0;
    uint8_t* rows = target.Rows(width, height, &pitch);
    if (rows == nullptr) return DecodeOutcome::TargetFailed;
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    // A warning (such as data cut short) still leaves a whole picture, as stb_image does.
    if (tjDecompress2(handle.get(), bytes, length, rows, width, pitch, height,
                      cmyk ? TJPF_CMYK : TJPF_BGRA, 0) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        *failure = kCorrupt;
        return DecodeOutcome::Failed;
    }
    if (cmyk) CmykRowsToBgra(rows, pitch, width, height);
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
