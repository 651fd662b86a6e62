#pragma once
// The DDS reader: the 128-byte header ("DDS " and a 124-byte surface description),
// DXT1 to DXT5 blocks and uncompressed 24- and 32-bit pixels with channel masks.
// Only the first mip-map level is read; a cube map comes back as its six faces
// stacked top to bottom in the file's order. DXT2 and DXT4 are returned as stored,
// that is with their colours still multiplied by alpha.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/dispatch.h"

namespace imagelib {

constexpr std::size_t kDdsHeaderSize = 128;

// True when the bytes start with the DDS magic "DDS ".
bool HasDdsSignature(const uint8_t* bytes, std::size_t size);

// How many bytes of the file a decode reads (the header, then every face up to the
// end of the last face's first level), judged from the header alone. Returns 0 and
// sets *failure when the header is refused.
uint64_t DdsBytesNeeded(const uint8_t* header, std::size_t size, const char** failure);

// Decodes a DDS file held in memory into R, G, B, A pixels. On failure the picture
// is empty and *failure holds a short static text.
DecodedPicture DecodeDds(const uint8_t* bytes, std::size_t size, const char** failure);

}  // namespace imagelib
