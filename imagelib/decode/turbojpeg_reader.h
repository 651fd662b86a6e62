#pragma once
// JPEG through libjpeg-turbo, decoded straight into the loader's image buffer as
// B, G, R, A rows at its pitch: no intermediate picture, no swizzle.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/dispatch.h"

namespace imagelib {

// Takes every JPEG (bytes starting, after any 0xFF fill bytes, with the start of
// image): 8-bit baseline, extended and progressive (and what else TurboJPEG reads), in
// YCbCr, RGB, grey, CMYK or YCCK (CMYK turned into colours as stb_image does). A
// frame of other than 8-bit samples is Failed with "JPEG format not supported:
// 8-bit only", a header or picture TurboJPEG cannot read with "Corrupt JPEG";
// anything else is NotMine, with nothing allocated.
DecodeOutcome ReadJpeg(const uint8_t* bytes, std::size_t size, ImageTarget& target,
                       const char** failure);

}  // namespace imagelib
