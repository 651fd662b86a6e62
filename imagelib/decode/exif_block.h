#pragma once
// A picture's EXIF block, to be carried over into another file: where JPEG (APP1),
// PNG (eXIf) and WebP (EXIF) keep it.
#include <vector>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// The TIFF structure of the EXIF block (without JPEG's "Exif\0\0"), or empty.
Bytes FindExifBlock(Bytes bytes);

// A copy of the block with IFD0's Orientation (0x0112) set to 1, where it has one.
std::vector<uint8_t> UprightExif(Bytes tiff);

}  // namespace imagelib::decode
