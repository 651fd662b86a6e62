#pragma once
// A reader's decode as a load calls it: after the reader's info() accepted the
// bytes, with the size info() gave (the picture limits aside).
#include "imagelib/decode/reader.h"

namespace test_support {

inline imagelib::decode::ReadOutcome Decode(const imagelib::decode::Reader& reader,
                                            imagelib::decode::Bytes bytes,
                                            imagelib::decode::ImageTarget& target) {
    imagelib::decode::PictureInfo info;
    const imagelib::decode::ReadOutcome read = reader.info(bytes, info);
    if (read.status != imagelib::decode::ReadStatus::Decoded) return read;
    return reader.decode(bytes, info, target);
}

}  // namespace test_support
