#pragma once
// The size of a picture its reader refuses as too large to decode, for the header
// queries that describe such pictures too: PNG and JPEG, the formats of large photos
// and scans.
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// True with the size and channels as the header gives them, and the format's
// name, when the bytes are a PNG or JPEG whose header gives a size.
bool ReadOversizeHeader(Bytes bytes, PictureInfo& info, const char** format);

}  // namespace imagelib::decode
