#include "imagelib/png_reader.h"

// Without the codec libraries (IMAGELIB_FAST_CODECS unset) stb_image reads everything.
#if IMAGELIB_FAST_CODECS

#include <cstring>
#include <memory>

#include <spng.h>

#include "imagelib/pixel_convert.h"

namespace imagelib {
namespace {

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// Measured on photographs and flat graphics: below 1/16 byte per pixel stb's
// inflate is the faster, and so is stb on grey and palette pictures (which
// libspng expands to RGBA more slowly); below 2^16 pixels libspng's set-up (its
// context, a zlib stream with its window) outweighs its faster rows.
constexpr std::size_t kMinPixelsPerByte = 16;
constexpr uint64_t kMinPixels = uint64_t{1} << 16;

bool Takes(uint64_t width, uint64_t height, int depth, int colourType, int interlace,
           std::size_t size) {
    const uint64_t pixels = width * height;
    const bool colour = colourType == SPNG_COLOR_TYPE_TRUECOLOR ||
                        colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    return depth == 8 && colour && interlace == SPNG_INTERLACE_NONE &&
           pixels >= kMinPixels && pixels <= uint64_t(kMaxPicturePixels) &&
           pixels / kMinPixelsPerByte <= size;
}

uint32_t Be32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Each row as RGBA, then turned to B, G, R, A while it is still in the cache; the
// chunks after the image are read too, so that their CRCs are checked.
bool DecodeRows(spng_ctx* context, uint8_t* rows, int32_t pitch, uint32_t width, uint32_t height) {
    if (spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
        return false;
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + std::size_t(y) * std::size_t(pitch);
        const int result = spng_decode_row(context, row, rowBytes);
        if (result != 0 && !(result == SPNG_EOI && y + 1 == height)) return false;
        SwapRedBlueInPlace(row, pitch, int32_t(width), 1);
    }
    return spng_decode_chunks(context) == 0;
}

}  // namespace

bool PngReaderTakes(const uint8_t* head, std::size_t headSize, std::size_t fileSize) {
    constexpr std::size_t kHeaderEnd = 29;  // signature, IHDR length and type, its 13 bytes
    if (headSize < kHeaderEnd || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    return Takes(Be32(head + 16), Be32(head + 20), head[24], head[25], head[28], fileSize);
}

DecodeOutcome ReadPng(const uint8_t* bytes, std::size_t size, ImageTarget& target) {
    if (size < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0) return DecodeOutcome::NotMine;
    Context context(spng_ctx_new(0));
    spng_ihdr header{};
    if (!context || spng_set_png_buffer(context.get(), bytes, size) != 0 ||
        spng_get_ihdr(context.get(), &header) != 0 ||
        !Takes(header.width, header.height, header.bit_depth, header.color_type,
               header.interlace_method, size))
        return DecodeOutcome::NotMine;
    int32_t pitch = 0;
    uint8_t* rows = target.Rows(int32_t(header.width), int32_t(header.height), &pitch);
    if (rows == nullptr) return DecodeOutcome::TargetFailed;
    return DecodeRows(context.get(), rows, pitch, header.width, header.height)
               ? DecodeOutcome::Decoded
               : DecodeOutcome::NotMine;
}

}  // namespace imagelib

#else

namespace imagelib {

bool PngReaderTakes(const uint8_t*, std::size_t, std::size_t) { return false; }

DecodeOutcome ReadPng(const uint8_t*, std::size_t, ImageTarget&) { return DecodeOutcome::NotMine; }

}  // namespace imagelib

#endif  // IMAGELIB_FAST_CODECS
