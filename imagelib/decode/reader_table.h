#pragma once
// The reader table: every format reader of this build, one row each.
#include <span>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// Every reader of this build, in the order their signatures are tried.
std::span<const Reader* const> Readers();

// The first reader whose matches() accepts the leading bytes, or null.
const Reader* FindReader(Bytes head);

}  // namespace imagelib::decode
