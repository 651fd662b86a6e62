#pragma once
// ICO and CUR files of one picture: a PNG entry at 256 pixels a side and above,
// a 32-bit BMP entry with its AND mask below.
#include <cstdint>

#include "imagelib/encode/image_encoder.h"

namespace imagelib::encode {

// type 1: an icon; 2: a cursor with its hot spot. The caller keeps the sides
// within the row's largest (cmake/formats.cmake).
EncodeStatus EncodeIcon(const RowSource& rows, int type, int32_t hotspotX, int32_t hotspotY,
                        ByteSink& sink);

}  // namespace imagelib::encode
