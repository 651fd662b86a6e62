#pragma once
// The dispatcher: finds the reader for a picture's bytes (the reader table), holds
// the picture to the limits every reader keeps, and has it decoded into the
// caller's target or its size read. Files come in through input_bytes.h.
#include "imagelib/decode/input_bytes.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// Decodes the picture into the target: Decoded, Refused with the reason, or
// TargetDeclined when the target gave no rows. Every call starts with no reason.
ReadOutcome DecodeInto(Bytes bytes, ImageTarget& target);
ReadOutcome DecodeFileInto(const char* fileName, ImageTarget& target);

// Reads as much of an opened file as a decode needs: a regular file whole. A
// stream (pipe, FIFO, device) ends when no reader knows its first bytes or its
// header; else it is read to the most bytes a picture of its header's size can
// take (all of it up to kMaxInputBytes for `allFrames`, an animation's). Done, or
// Refused with the reason.
ReadOutcome ReadForDecode(FileBytes& file, bool allFrames);

// Whether a header query holds the picture to the limits a decode keeps (Checked),
// or only reads what the header says (Unchecked).
enum class Limits { Checked, Unchecked };

// Reads only the picture's size (width, height and channels as stored): Decoded
// with `info` set, or Refused with the reason the decode would give first.
// `format`, when given, receives the reader's name ("png", "jpeg", ...).
ReadOutcome ReadInfo(Bytes bytes, PictureInfo& info, const char** format = nullptr,
                     Limits limits = Limits::Checked);
// A file's header alone: only the file's first block is read, or the whole of a
// regular file whose header query needs more of it.
ReadOutcome ReadFileInfo(const char* fileName, PictureInfo& info, const char** format = nullptr,
                         Limits limits = Limits::Checked);

// A file's bytes handed to `use` (with `context`), for a caller that reads more
// of them than one decode: a file that cannot be opened is refused with its
// reason, and a stream is read as far as a decode reads it.
ReadOutcome UseFileBytes(const char* fileName, ReadOutcome (*use)(Bytes, void*), void* context);

}  // namespace imagelib::decode
