// The libraries behind the library's WebP, AVIF, JPEG XL, HEIF, TIFF and QOI
// readers, each called as its own documentation shows: the picture decoded to
// 8-bit B, G, R, A (or R, G, B, A where that is all it gives) in memory allocated
// for it, then released. Threads as the library's readers set them (one), so both
// sides do the same work.
#include <avif/avif.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "peers.h"

namespace bench::peers {
namespace {

// The handle libtiff passes back to each callback below: a borrowed view of the file's bytes and a
// read position. It owns nothing.
struct Memory {
    const uint8_t* bytes;
    std::size_t size;
    toff_t at = 0;
};
Memory& Of(thandle_t handle) {
    return *static_cast<Memory*>(handle);
}
tsize_t Read(thandle_t handle, tdata_t out, tsize_t count) {
    Memory& m = Of(handle);
    // Seek does not clamp, so the position may lie past the end; the test keeps the unsigned
    // subtraction from wrapping. With size 100 and position 90, a request for 16 copies 10 bytes
    // and returns 10; at position 120, 0 are left.
    const std::size_t left = m.at < m.size ? m.size - std::size_t(m.at) : 0;
    const std::size_t n = std::size_t(count) < left ? std::size_t(count) : left;
    std::memcpy(out, m.bytes + m.at, n);
    m.at += n;
    return tsize_t(n);
}
// The file is opened for reading, so this only fills the slot TIFFClientOpen takes; -1 reports
// failure.
tsize_t Write(thandle_t, tdata_t, tsize_t) {
    return -1;
}
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    Memory& m = Of(handle);
    // The last case counts from the end. toff_t is unsigned, so a backward offset arrives wrapped
    // and the addition wraps it back.
    m.at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m.at + offset : m.size + offset;
    return m.at;
}
int Close(thandle_t) {
    return 0;
}
toff_t Size(thandle_t handle) {
    return Of(handle).size;
}
// Gives libtiff the caller's own buffer as the mapping, so it can take data without copying
// through Read. Returning 1 says the mapping exists; Unmap has nothing to undo.
int Map(thandle_t handle, void** base, toff_t* size) {
    *base = const_cast<uint8_t*>(Of(handle).bytes);
    *size = Of(handle).size;
    return 1;
}
void Unmap(thandle_t, void*, toff_t) {}

}  // namespace

int64_t WebpLoad(const uint8_t* bytes, std::size_t size) {
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes, size, &width, &height)) return -1;
    // The decoder writes into memory it does not size, so the header is read first. A 640 x 480
    // picture takes 1,228,800 bytes in rows of 2,560.
    const std::size_t total = std::size_t(width) * height * 4;
    auto* pixels = static_cast<uint8_t*>(std::malloc(total));
    const bool done = WebPDecodeBGRAInto(bytes, size, pixels, total, width * 4) != nullptr;
    std::free(pixels);
    return done ? int64_t{width} * height : -1;
}

int64_t AvifLoad(const uint8_t* bytes, std::size_t size) {
    avifDecoder* decoder = avifDecoderCreate();
    decoder->maxThreads = 1;
    int64_t pixelCount = -1;
    // Each step needs the one before it; the first failure skips the rest, leaves -1 and still
    // reaches the destroy call. One NextImage call means only the first frame of a sequence is
    // decoded.
    if (avifDecoderSetIOMemory(decoder, bytes, size) == AVIF_RESULT_OK &&
        avifDecoderParse(decoder) == AVIF_RESULT_OK &&
        avifDecoderNextImage(decoder) == AVIF_RESULT_OK) {
        avifRGBImage rgb;
        // Takes width and height from the decoded image and resets the other fields, so the
        // format, depth and row settings must follow it.
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.rowBytes = rgb.width * 4;
        rgb.pixels = static_cast<uint8_t*>(std::malloc(std::size_t(rgb.rowBytes) * rgb.height));
        if (avifImageYUVToRGB(decoder->image, &rgb) == AVIF_RESULT_OK)
            pixelCount = int64_t{rgb.width} * rgb.height;
        std::free(rgb.pixels);
    }
    avifDecoderDestroy(decoder);
    return pixelCount;
}

int64_t JxlLoad(const uint8_t* bytes, std::size_t size) {
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder, bytes, size);
    // The whole file was given at once; this tells the decoder that no more input will come.
    JxlDecoderCloseInput(decoder);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    void* pixels = nullptr;
    int64_t pixelCount = -1;
    // Each call runs until the next event: the basic info, the request for a buffer, the full
    // image, then success. The count is set only at the full image, so an earlier error ends the
    // loop with -1.
    for (bool going = true; going;) {
        switch (JxlDecoderProcessInput(decoder)) {
            case JXL_DEC_BASIC_INFO: JxlDecoderGetBasicInfo(decoder, &info); break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t bytesOut = 0;
                JxlDecoderImageOutBufferSize(decoder, &format, &bytesOut);
                pixels = std::malloc(bytesOut);
                JxlDecoderSetImageOutBuffer(decoder, &format, pixels, bytesOut);
                break;
            }
            case JXL_DEC_FULL_IMAGE: pixelCount = int64_t{info.xsize} * info.ysize; break;
            case JXL_DEC_SUCCESS:
            default: going = false;
        }
    }
    std::free(pixels);
    JxlDecoderDestroy(decoder);
    return pixelCount;
}

int64_t HeifLoad(const uint8_t* bytes, std::size_t size) {
    heif_context* context = heif_context_alloc();
    // Zero decodes on the calling thread; one would start a background thread.
    heif_context_set_max_decoding_threads(context, 0);
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    int64_t pixelCount = -1;
    // The context borrows the bytes, so they must stay valid until it is freed.
    if (heif_context_read_from_memory_without_copy(context, bytes, size, nullptr).code ==
            heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
                .code == heif_error_Ok)
        pixelCount = int64_t{heif_image_get_width(image, heif_channel_interleaved)} *
                     heif_image_get_height(image, heif_channel_interleaved);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return pixelCount;
}

int64_t TiffLoad(const uint8_t* bytes, std::size_t size) {
    Memory memory{bytes, size};
    // The callbacks keep a pointer to this local, so the TIFF must be closed before the function
    // returns.
    TIFF* tiff = TIFFClientOpen("memory", "r", &memory, Read, Write, Seek, Close, Size, Map, Unmap);
    if (tiff == nullptr) return -1;
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    auto* raster = static_cast<uint32_t*>(std::malloc(std::size_t(width) * height * 4));
    // Asks for the top row first, where libtiff's plain RGBA call puts the bottom row first. The
    // final 0 lets reading go on past errors where it can.
    const bool done =
        TIFFReadRGBAImageOriented(tiff, width, height, raster, ORIENTATION_TOPLEFT, 0) == 1;
    std::free(raster);
    TIFFClose(tiff);
    return done ? int64_t{width} * height : -1;
}

int64_t QoiLoad(const uint8_t* bytes, std::size_t size) {
    qoi_desc description{};
    // The 4 asks for four channels even when the file stores three.
    void* pixels = qoi_decode(bytes, int(size), &description, 4);
    std::free(pixels);
    return pixels != nullptr ? int64_t{description.width} * description.height : -1;
}

}  // namespace bench::peers
