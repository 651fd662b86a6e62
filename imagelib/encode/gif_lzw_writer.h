#pragma once
// Colour indices as GIF's LZW codes, in sub-blocks of up to 255 bytes.
#include <cstddef>
#include <cstdint>

#include "imagelib/encode/byte_output.h"

namespace imagelib::encode {

// Writes the minimum code size, the codes of `count` indices (each below
// 2^minCodeSize) from a clear code to the end code, and the terminator.
void WriteGifLzw(ByteOutput& out, const uint8_t* indices, std::size_t count, int minCodeSize);

}  // namespace imagelib::encode
