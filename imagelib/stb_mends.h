#pragma once
// Mends around faults of stb_image 2.27 that our decoder layer steers clear of.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imagelib/decoder.h"

namespace imagelib {

// True for a binary PGM or PPM ("P5", "P6"). stb_image turns a 16-bit one's samples
// into the requested channel count as if they were 8-bit and overruns its buffer,
// so such a picture is decoded in its own channels and expanded by ExpandToRgba.
bool IsBinaryPnm(const uint8_t* bytes, std::size_t size);

// Takes `pixels` (width × height pixels of `channels` 8-bit samples: grey, grey and
// alpha, R G B, or R G B A; from the library's allocator) and gives them back as
// R, G, B, A. On failure the picture is empty, `pixels` is released and *failure
// holds a short static text.
DecodedPicture ExpandToRgba(uint8_t* pixels, int32_t width, int32_t height, int channels,
                            const char** failure);

}  // namespace imagelib

namespace imagelib {

// stb_image "un-mattes" the colours of a PSD with 4 or more channels against white,
// and a colour darker than its alpha allows converts out of range (undefined
// behaviour). Such a PSD is refused before stb sees it.
bool IsPsdWithAlpha(const uint8_t* bytes, std::size_t size);

// stb_image builds a JPEG Huffman table of any length into arrays of 256 codes and
// writes past them. Walks the file's markers as stb's reader does and answers false
// when a table (DHT) has more than 256 codes; true for anything that is no JPEG.
bool JpegTablesFit(const uint8_t* bytes, std::size_t size);
// The same for a file, read from its current position and rewound afterwards.
bool JpegTablesFit(std::FILE* file);

}  // namespace imagelib
