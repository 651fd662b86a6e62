#pragma once
// Decoded rows converted from the colours their source defines to sRGB, through
// lcms2. A picture already in sRGB (said so, or with a profile whose colorants and
// curves are sRGB's) is left alone. Transforms are kept in a small cache keyed by
// the profile's bytes (or the code points), shared by every thread, so that a batch
// of pictures from one camera builds one. Alpha is kept as it was.
#include <cstdint>

#include "imagelib/decode/colour_profile.h"

namespace imagelib::decode {

// Rows of B, G, R, A, converted in place. False, with the rows untouched, when
// lcms2 refuses the source (a broken profile, one of another colour space).
bool ConvertRowsToSrgb(const ColourSource& source, uint8_t* rows, int32_t pitch, int32_t width,
                       int32_t height);

// Whether the source is an ICC profile of CMYK colours.
bool IsCmykSource(const ColourSource& source);

// Rows of C, M, Y, K as libjpeg gives a CMYK JPEG (Adobe's, inverted: 0 is full
// ink) converted in place into B, G, R and opaque alpha. False, rows untouched,
// when lcms2 refuses the profile.
bool ConvertCmykRowsToSrgb(const ColourSource& source, uint8_t* rows, int32_t pitch, int32_t width,
                           int32_t height);

}  // namespace imagelib::decode
