#pragma once
// Mends around faults of stb_image 2.27 that our decoder layer steers clear of.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imagelib/decode/dispatch.h"


namespace imagelib {

// True for a JPEG's start of image, after any 0xFF fill bytes (as stb_image reads it).
bool IsJpeg(const uint8_t* bytes, std::size_t size);

// True for a binary PGM or PPM ("P5", "P6"). stb_image turns a 16-bit one's samples
// into the requested channel count as if they were 8-bit, overrunning its buffer,
// and reads them in the wrong byte order: a 16-bit PNM is refused.
bool IsBinaryPnm(const uint8_t* bytes, std::size_t size);


// stb_image "un-mattes" the colours of a PSD with 4 or more channels against white,
// and a colour darker than its alpha allows converts out of range (undefined
// behaviour). Such a PSD is refused before stb sees it.
bool IsPsdWithAlpha(const uint8_t* bytes, std::size_t size);

// stb_image builds a JPEG Huffman table of any length into arrays of 256 codes and
// writes past them, and decodes a scan with tables the file never defined (reading
// uncleared memory, and past its arrays). Walks the file's markers as stb's reader
// does and answers false when a table (DHT) has more than 256 codes or a scan uses
// an undefined table; true for anything that is no JPEG.
bool JpegTablesFit(const uint8_t* bytes, std::size_t size);
// The same for a file, read from its current position and rewound afterwards.
bool JpegTablesFit(std::FILE* file);

// stb_image reads past the end of a cut JPEG, BMP, TGA, PSD, PNM, HDR or PIC file
// as zeros, so a few bytes claiming a huge picture decode in full; for PNG and GIF
// it allocates (and for GIF clears) the whole picture before it finds the data
// short. Each format holds at least one byte per so many pixels (its best
// compression, with room to spare): true when `fileSize` bytes are too few for
// width × height.
bool TooShortForItsSize(const uint8_t* head, std::size_t headSize, uint64_t fileSize,
                        int width, int height);

// stb_image's run-length HDR reader spins for ever on a run of length 0 once the
// data has ended (it reads zeros there). Walks the runs as stb does: false when the
// data ends inside a run-length scanline; true otherwise and for anything not HDR.
// `width` and `height` are the picture's, from stbi_info.
bool HdrRunsComplete(const uint8_t* bytes, std::size_t size, int width, int height);
bool HdrRunsComplete(std::FILE* file, int width, int height);  // rewinds the file

// When its allocation fails, stb_image's reduction of 16-bit samples to 8 bits
// loses the 16-bit pixels. A 16-bit PNG is therefore asked for 16-bit R, G, B, A
// samples and reduced here the same way (each sample's high byte). Takes `pixels`
// (from the library's allocator); on failure releases them, the picture is empty
// and *failure holds a short static text.
DecodedPicture ReduceTo8Bits(uint16_t* pixels, int32_t width, int32_t height, const char** failure);

// stb_image reads a PNM header's numbers into an int with no overflow check
// (undefined behaviour). Reads the width, height and maximum value as stb does:
// false when one does not fit an int; true otherwise and for anything not PNM.
bool PnmNumbersFit(const uint8_t* bytes, std::size_t size);
bool PnmNumbersFit(std::FILE* file);  // rewinds the file

// True for the PNG signature.
bool IsPng(const uint8_t* bytes, std::size_t size);

// stb_image does not check PNG chunk CRCs. False when a chunk's CRC does not match
// (a cut file is left to the decoder); the file form reads from the current
// position and rewinds.
bool PngChunksIntact(const uint8_t* bytes, std::size_t size);
bool PngChunksIntact(std::FILE* file);

// stb_image's size query takes a PIC header of more than 2^28 pixels for no PIC at
// all, and its decoder would then allocate for it: true when the PIC header in the
// first kPicHeaderSize bytes claims more than maxPixels.
constexpr std::size_t kPicHeaderSize = 96;
bool PicTooLarge(const uint8_t* head, std::size_t headSize, int64_t maxPixels);

}  // namespace imagelib
