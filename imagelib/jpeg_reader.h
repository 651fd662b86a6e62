#pragma once
// JPEG through libjpeg-turbo, decoded straight into the loader's image buffer as
// B, G, R, A rows at its pitch: no intermediate picture, no swizzle.
#include <cstddef>
#include <cstdint>

#include "imagelib/decoder.h"

namespace imagelib {

// Takes 8-bit baseline, extended and progressive Huffman JPEGs in YCbCr, RGB or
// grey; anything else (arithmetic coding, 12-bit or lossless samples, CMYK, a
// header TurboJPEG cannot read) is NotMine, left to stb_image, with nothing
// allocated. A picture TurboJPEG cannot finish is Failed with "Corrupt JPEG".
DecodeOutcome ReadJpeg(const uint8_t* bytes, std::size_t size, ImageTarget& target,
                       const char** failure);

}  // namespace imagelib
