#pragma once
// The library's own rule for PNG files, whichever decoder reads them: a chunk
// whose CRC does not match marks the file corrupt.
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// False when a chunk's stored CRC does not match its type and data. A file cut
// inside a chunk is left to the decoder (true).
bool PngChunksIntact(Bytes bytes);

}  // namespace imagelib::decode
