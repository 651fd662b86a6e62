#pragma once
// The dispatcher: finds the reader for a picture's bytes (the reader table), holds
// the picture to the limits every reader keeps, and has it decoded into the
// caller's target or its size read. Files come in through input_bytes.h.
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// Decodes the picture into the target: Decoded, Refused with the reason, or
// TargetDeclined when the target gave no rows. Every call starts with no reason.
ReadOutcome DecodeInto(Bytes bytes, ImageTarget& target);
ReadOutcome DecodeFileInto(const char* fileName, ImageTarget& target);

// Reads only the picture's size (width, height and channels as stored): Decoded
// with `info` set, or Refused with the reason the decode would give first.
ReadOutcome ReadInfo(Bytes bytes, PictureInfo& info);
ReadOutcome ReadFileInfo(const char* fileName, PictureInfo& info);

}  // namespace imagelib::decode
