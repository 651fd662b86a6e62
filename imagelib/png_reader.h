#pragma once
// PNG through libspng, decoded row by row straight into the loader's image buffer.
#include <cstddef>
#include <cstdint>

#include "imagelib/decoder.h"

namespace imagelib {

// Takes non-interlaced PNGs of 8-bit RGB or RGBA samples, of at least 2^16
// pixels whose data are at least 1/16 byte per pixel (other pictures stb_image
// decodes faster). Everything else is NotMine, and so is a picture libspng fails
// on at any point, even after the target's rows were made: stb_image then decodes
// it afresh and has the last word, its texts included.
DecodeOutcome ReadPng(const uint8_t* bytes, std::size_t size, ImageTarget& target);

// Whether ReadPng would try a file of fileSize bytes, from its first bytes (the
// signature and IHDR chunk, 29 bytes).
bool PngReaderTakes(const uint8_t* head, std::size_t headSize, std::size_t fileSize);

}  // namespace imagelib
