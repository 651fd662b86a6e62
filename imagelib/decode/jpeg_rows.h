#pragma once
// A JPEG decoded through libjpeg-turbo's scanline calls straight into a target's
// rows. A JPEG of several scans (progressive, or one scan per component) keeps all
// its DCT coefficients until its last scan is in: they go into room behind the rows,
// placed so that the output pass, writing the rows top-down, only covers
// coefficients it has used. The peak is then the larger of the two, not their sum.
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

struct JpegRows {
    ReadOutcome outcome;
    uint8_t* rows = nullptr;  // set when Done
    int32_t pitch = 0;
    bool cmyk = false;              // the rows hold C, M, Y, K (a CMYK or YCCK frame)
    int32_t width = 0, height = 0;  // the rows' size: the header's, or a scaled one
    const char* damage = nullptr;   // what libjpeg warned of: data ending early, corrupt data
};

// Decodes `bytes`, whose header gave width × height, into the target as B, G, R, A,
// or as C, M, Y, K for a CMYK or YCCK frame (for the caller to turn into colours);
// then the target may still hold room behind the rows, for the caller to release.
// A frame of another size is refused. A warning (data cut short, say) still gives
// the whole picture, with `damage` set; a fatal error refuses the bytes with
// "Corrupt JPEG". A target asking for a reduced size (ImageTarget::reduceWidth)
// gets the picture at the smallest of 1/8, 1/4, 1/2 still at least that size.
// A frame of one scan, not CMYK, goes a band at a time to a target taking bands
// (ImageTarget::TakesBands); `rows` is then null.
JpegRows DecodeJpegRows(Bytes bytes, int32_t width, int32_t height, ImageTarget& target);

}  // namespace imagelib::decode
