#pragma once
// The image library's public calls. One include gives every call a caller needs,
// the graphics facility's (DestroyImage, GetImageInfo, ...) included.
#include <cstdint>
#include <string>

#include "imagelib/image_buffer.h"
#include "platform/graphics.h"

extern "C" {

// The status message: how the last LoadRGBAFile, LoadRGBAMemory, SavePNGFile or
// SaveBuffer32PNGFile call ended. A text of static lifetime (never free it), or
// null when the decoder failed without recording a reason.
const char*  GetLastImageMessage();

// Decode a picture file / a block of encoded bytes into a new 32-bit image buffer
// (pixels B, G, R, A). Null on failure, with the reason in the status message.
// The caller releases the buffer with DestroyImage (never free or FreeMemory).
ImageHeader* LoadRGBAFile(const char* fileName);
ImageHeader* LoadRGBAMemory(const void* buffer, int32_t size);

// Hands a block of the standard heap back (free); null does nothing.
void         FreeMemory(void* block);

// Write an image buffer (bpp 1: grey, 2: grey + alpha, 4: RGB or RGBA by the flag)
// or a plain block of width × height 4-byte pixels (bytes 0..3 become R, G, B, A)
// as a PNG file. -1 on success, 0 on failure, with the reason in the status message.
int32_t      SavePNGFile(const ImageHeader* image, const char* fileName, bool withAlpha);
int32_t      SaveBuffer32PNGFile(const char* fileName, const void* pixels,
                                 int32_t width, int32_t height, bool withAlpha);

// Writes a 32-bit image buffer as an uncompressed TGA file (32 bits with alpha,
// 24 without, top-left origin). Leaves the status message alone.
bool         SaveTGAFile(const ImageHeader* image, const char* fileName, bool withAlpha);

// Loads a picture file into a new 16-bit (5-6-5) image buffer; needs an open
// screen. Null on failure. The caller releases the buffer with DestroyImage.
ImageHeader* LoadRGB565File(const char* fileName);

}  // extern "C"

// C++ linkage: these two take and give std::string.
// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of count bytes.
std::string  Base64Encode(const void* bytes, int32_t count);
// Decodes text into a new zero-filled buffer as long as the text, whose length is
// stored in `length`; null for an empty text. Release the buffer with free().
uint8_t*     Base64Decode(const std::string& text, int32_t& length);
