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

// Whether a header query holds the picture to the limits a decode keeps (Checked),
// or only reads what the header says (Unchecked).
enum class Limits { Checked, Unchecked };

// Reads only the picture's size (width, height and channels as stored): Decoded
// with `info` set, or Refused with the reason the decode would give first.
// `format`, when given, receives the reader's name ("png", "jpeg", ...).
ReadOutcome ReadInfo(Bytes bytes, PictureInfo& info, const char** format = nullptr,
                     Limits limits = Limits::Checked);
// A file's header alone: the file is mapped, and only the pages the header query
// reads are read (a stream that cannot be mapped is read whole).
ReadOutcome ReadFileInfo(const char* fileName, PictureInfo& info, const char** format = nullptr,
                         Limits limits = Limits::Checked);

}  // namespace imagelib::decode
