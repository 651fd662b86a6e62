#pragma once
// A picture's orientation (1 to 8, imagelib/core/orient_pixels.h) from the place
// its container keeps it: a JPEG's EXIF (APP1), a PNG's eXIf chunk or the
// tiff:Orientation of its XMP, a WebP's EXIF chunk, a TIFF's Orientation tag, an
// AVIF's irot and imir. HEIF and JPEG XL pictures come upright from their
// libraries. Damaged or absurd metadata counts as 1.
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// IFD0's Orientation (0x0112) of a TIFF structure: an EXIF block's body after
// "Exif\0\0", or a TIFF file. 1 when there is none or it is not 1 to 8.
int32_t TiffOrientation(Bytes tiff);

// The orientation that turns the plain load of `bytes` upright: the stored one,
// less what the decoder already applies (libtiff mirrors 2 to 8 in part).
int32_t PlainLoadOrientation(Bytes bytes);

// The same for a named file, reading no more of it than its format needs: a
// JPEG's or AVIF's first 256 KiB (their metadata comes before the image data),
// other files whole (a WebP keeps EXIF after its image, a TIFF its directory
// anywhere). 1 for a file that cannot be read.
int32_t FileOrientation(const char* fileName);

}  // namespace imagelib::decode
