#pragma once
// The simple layouts of formats stb_image reads whole (binary PNM, TGA), decoded
// here row by row for a target taking bands (ImageTarget::TakesBands): the same
// pixels as stb's, a band at a time. Nothing where a file is not such a layout, or
// not one stb reads the same way to the end: stb then decodes it whole.
#include <optional>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

std::optional<ReadOutcome> DecodePnmInBands(Bytes bytes, const PictureInfo& info,
                                            ImageTarget& target);
std::optional<ReadOutcome> DecodeTgaInBands(Bytes bytes, const PictureInfo& info,
                                            ImageTarget& target);

}  // namespace imagelib::decode
