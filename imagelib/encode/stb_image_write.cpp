// The one translation unit that compiles stb_image_write. With the fast codecs
// (but no zlib) the image data is deflated by libdeflate: faster and smaller than
// stb's own deflate, and its CRC many times faster than stb's table.
#include "imagelib/encode/stb_image_write.h"

#include <memory>

#if IMAGELIB_FAST_CODECS
#include <libdeflate.h>

namespace imagelib::stb {
namespace {

// Measured on photographs against stb's own deflate at its default level 8:
// level 3 takes about 0.4 of its time for about 0.75 of its size; level 1 is
// little faster and larger, level 6 half again as slow for 4 % less.
constexpr int kDeflateLevel = 3;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// stb's zlib stream, made by libdeflate into a tracked block (stb releases it).
unsigned char* Deflate(unsigned char* data, int length, int* outLength) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor) EncoderOutOfMemory();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), std::size_t(length));
    auto* out = static_cast<unsigned char*>(EncoderAllocate(bound));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), data, std::size_t(length), out, bound);
    *outLength = static_cast<int>(size);
    return out;
}

}  // namespace
}  // namespace imagelib::stb

#define STBIW_ZLIB_COMPRESS(data, length, outLength, level) \
    imagelib::stb::Deflate(data, length, outLength)
#define STBIW_CRC32(buffer, length) \
    static_cast<unsigned int>(libdeflate_crc32(0, buffer, static_cast<std::size_t>(length)))
#endif  // IMAGELIB_FAST_CODECS: else stb's own deflate and CRC
#define STBIW_MALLOC(bytes) imagelib::stb::EncoderAllocate(bytes)
#define STBIW_REALLOC(block, bytes) imagelib::stb::EncoderReallocate(block, bytes)
#define STBIW_FREE(block) imagelib::stb::EncoderRelease(block)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace imagelib::stb {

unsigned char* WritePngToMemory(const unsigned char* pixels, int width, int height, int channels,
                                int* outLength) {
    return stbi_write_png_to_mem(pixels, 0, width, height, channels, outLength);
}

}  // namespace imagelib::stb
