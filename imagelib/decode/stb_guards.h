#pragma once
// Checks that keep stb_image 2.27 away from its faults, each named for the fault
// it avoids. Each reads the whole input in memory and answers for anything that is
// not its format as "no fault".
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// stb_image "un-mattes" the colours of a PSD with 4 or more channels against white,
// and a colour darker than its alpha allows converts out of range (undefined
// behaviour): true for such a PSD, which is refused before stb sees it.
bool PsdUnmatteGoesOutOfRange(Bytes head);

// stb_image reads a PNM header's numbers into an int with no overflow check
// (undefined behaviour): true when the width, height or maximum value, read as stb
// reads them, does not fit an int.
bool PnmNumberOverflowsInt(Bytes bytes);

// stb_image's size query takes a PIC header of more than 2^28 pixels for no PIC at
// all, and its decoder would then allocate for it: true when the PIC header claims
// more than `maxPixels`.
bool PicHeaderClaimsMoreThan(Bytes bytes, int64_t maxPixels);

// stb_image's run-length HDR reader spins for ever on a run of length 0 once the
// data has ended (it reads zeros there). Walks the runs as stb does: true when the
// data ends inside a run-length scanline. `width` and `height` are stb's size.
bool HdrRunsEndEarly(Bytes bytes, int width, int height);

// stb_image turns a 16-bit binary PNM's samples into the requested channel count as
// if they were 8-bit, overrunning its buffer: true for a binary PGM or PPM ("P5",
// "P6"), whose 16-bit form is refused.
bool IsBinaryPnm(Bytes head);

}  // namespace imagelib::decode
