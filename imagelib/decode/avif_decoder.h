#pragma once
// What the AVIF still reader and the AVIF sequence reader share: libavif's
// decoder over the bytes, and its colour conversion into B, G, R, A rows.
#include <avif/avif.h>

#include "imagelib/decode/library_support.h"

namespace imagelib::decode {

using AvifDecoder = library::Owned<avifDecoder, avifDecoderDestroy>;

// A decoder with the container parsed (the size and the planes known, nothing
// decoded yet), held to the picture limits; null when the bytes are no AVIF.
AvifDecoder ParseAvif(Bytes bytes);

// The decoded picture as 8-bit B, G, R, A rows with straight alpha.
bool AvifToBgra(const avifImage* image, uint8_t* rows, int32_t pitch);

}  // namespace imagelib::decode
