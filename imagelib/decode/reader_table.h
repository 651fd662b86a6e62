#pragma once
// The reader table: every format reader of this build, one row each.
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// The first reader whose matches() accepts the leading bytes, or null.
const Reader* FindReader(Bytes head);

}  // namespace imagelib::decode
