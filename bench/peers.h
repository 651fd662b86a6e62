#pragma once
// The codecs a user would pick instead of the library, each behind one call that
// does the whole job (decode and release, encode and write) on the given bytes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bench::peers {

// Decodes to 4 bytes per pixel and releases the result; returns width × height, or
// -1 when the peer refuses the bytes.
int64_t StbLoad(const uint8_t* bytes, std::size_t size);        // stbi_load_from_memory, RGBA
int64_t TurboJpegLoad(const uint8_t* bytes, std::size_t size);  // TurboJPEG, BGRA
// TurboJPEG into one output buffer per thread, kept from call to call (as a
// program that reuses its buffer does): no page faults after the first.
int64_t TurboJpegLoadKept(const uint8_t* bytes, std::size_t size);
int64_t SpngLoad(const uint8_t* bytes, std::size_t size);  // libspng, RGBA8
// The libraries behind the library's own readers of these formats (peer_libraries.cpp).
int64_t WebpLoad(const uint8_t* bytes, std::size_t size);  // libwebp, BGRA
int64_t AvifLoad(const uint8_t* bytes, std::size_t size);  // libavif, BGRA
int64_t JxlLoad(const uint8_t* bytes, std::size_t size);   // libjxl, RGBA
int64_t HeifLoad(const uint8_t* bytes, std::size_t size);  // libheif, RGBA
int64_t TiffLoad(const uint8_t* bytes, std::size_t size);  // libtiff's RGBA reading
int64_t QoiLoad(const uint8_t* bytes, std::size_t size);   // qoi.h, RGBA
bool TurboJpegSize(const uint8_t* bytes, std::size_t size, int* width, int* height);

// Decodes with stb to RGBA rows (release with StbFree); the pictures the savers get.
uint8_t* StbDecodeRGBA(const uint8_t* bytes, std::size_t size, int* width, int* height);
void StbFree(void* pixels);

// PNG files of RGB (channels 3) or RGBA (4) rows, rows packed.
bool StockStbWritePng(const char* file, int width, int height, int channels, const uint8_t* rows);
bool SpngWritePng(const char* file, int width, int height, int channels, const uint8_t* rows);

// Base64: a plain table-driven codec, and libb64.
std::string ReferenceBase64Encode(const uint8_t* bytes, std::size_t count);
uint8_t* ReferenceBase64Decode(const std::string& text, std::size_t* count);  // free()
std::size_t B64Encode(const uint8_t* bytes, std::size_t count, char* out);    // out: 2 × count + 8
std::size_t B64Decode(const char* text, std::size_t count, uint8_t* out);

// libvips' thumbnail into a box x box square (shape kept), pixels written to
// memory, on one thread; -1 when it fails.
int64_t VipsThumbnail(const uint8_t* bytes, std::size_t size, int box);

}  // namespace bench::peers
