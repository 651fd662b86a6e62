#pragma once
// What a picture's header says beyond its size, for the header queries: the bits
// of each sample as stored, and the description of an embedded colour profile.
#include <string>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

struct HeaderDetails {
    int32_t depth = 8;    // bits per sample as stored
    std::string profile;  // the embedded ICC profile's description; empty for none
    bool hasProfile = false;
};

// From the bytes of a picture of `format` (a reader's name). The depth comes from
// the headers of PNG, JPEG, PSD, PNM and Radiance HDR (32: floating point), 8
// elsewhere; the profile's description from its desc tag, the profile found where
// the sRGB conversion finds it (colour_profile.h); in builds without that
// conversion from JPEG (APP2), WebP (ICCP), AVIF and HEIF (colr), and for PNG
// (iCCP, whose profile is compressed) the profile's name as the chunk gives it.
HeaderDetails ReadHeaderDetails(Bytes bytes, const char* format);

// The description an ICC profile carries in its desc tag (a v2 textDescription or
// a v4 multiLocalizedUnicode, its first record, as UTF-8); empty when it has none.
std::string IccDescription(Bytes profile);

}  // namespace imagelib::decode
