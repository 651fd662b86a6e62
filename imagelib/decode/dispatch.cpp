#include "imagelib/decode/dispatch.h"

#include "imagelib/core/texts.h"
#include "imagelib/decode/input_bytes.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/reader_table.h"

namespace imagelib::decode {
namespace {

// The reader for the bytes, with the size its header gives, checked against the
// picture limits and the reader's byte budget.
struct Chosen {
    const Reader* reader = nullptr;
    PictureInfo info;
    ReadOutcome outcome;
};

Chosen Choose(Bytes bytes) {
    Chosen chosen;
    chosen.reader = FindReader(bytes);
    // The TGA row takes anything; a table without it may find no reader.
    if (chosen.reader == nullptr) {
        chosen.outcome = ReadOutcome::Refuse(text::kUnknownType);
        return chosen;
    }
    chosen.outcome = chosen.reader->info(bytes, chosen.info);
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen;
    if (const char* refusal = LimitRefusal(chosen.info, bytes.size(), chosen.reader->pixelsPerByte))
        chosen.outcome = ReadOutcome::Refuse(refusal);
    return chosen;
}

}  // namespace

ReadOutcome DecodeInto(Bytes bytes, ImageTarget& target) {
    if (bytes.size() > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    const Chosen chosen = Choose(bytes);
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen.outcome;
    return chosen.reader->decode(bytes, target);
}

ReadOutcome DecodeFileInto(const char* fileName, ImageTarget& target) {
    const FileBytes file = FileBytes::Read(fileName);
    if (file.Failure() != nullptr) return ReadOutcome::Refuse(file.Failure());
    return DecodeInto(file.View(), target);
}

ReadOutcome ReadInfo(Bytes bytes, PictureInfo& info) {
    if (bytes.size() > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    const Chosen chosen = Choose(bytes);
    if (chosen.outcome.status == ReadStatus::Decoded) info = chosen.info;
    return chosen.outcome;
}

ReadOutcome ReadFileInfo(const char* fileName, PictureInfo& info) {
    const FileBytes file = FileBytes::Read(fileName);
    if (file.Failure() != nullptr) return ReadOutcome::Refuse(file.Failure());
    return ReadInfo(file.View(), info);
}

}  // namespace imagelib::decode
