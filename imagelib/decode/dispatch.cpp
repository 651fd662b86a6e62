#include "imagelib/decode/dispatch.h"

#include "imagelib/core/texts.h"
#include "imagelib/decode/input_bytes.h"
#include "imagelib/decode/oversize_header.h"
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

Chosen Choose(Bytes bytes, Limits limits = Limits::Checked) {
    Chosen chosen;
    chosen.reader = FindReader(bytes);
    // The TGA row takes anything; a table without it may find no reader.
    if (chosen.reader == nullptr) {
        chosen.outcome = ReadOutcome::Refuse(text::kUnknownType);
        return chosen;
    }
    chosen.outcome = chosen.reader->info(bytes, chosen.info);
    if (chosen.outcome.status != ReadStatus::Decoded || limits == Limits::Unchecked) return chosen;
    if (const char* refusal = LimitRefusal(chosen.info, bytes.size(), chosen.reader->pixelsPerByte))
        chosen.outcome = ReadOutcome::Refuse(refusal);
    return chosen;
}

}  // namespace

ReadOutcome DecodeInto(Bytes bytes, ImageTarget& target) {
    if (bytes.size() > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    const Chosen chosen = Choose(bytes);
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen.outcome;
    target.infoAccepted = bytes;
    target.acceptedInfo = chosen.info;
    const ReadOutcome outcome = chosen.reader->decode(bytes, target);
    target.infoAccepted = {};
    target.acceptedInfo = {};
    return outcome;
}

// A file cut while it was read is refused as one too short for its size, whatever
// the reader made of it.
ReadOutcome DecodeFileInto(const char* fileName, ImageTarget& target) {
    const FileBytes file(fileName);
    if (file.Failure() != nullptr) return ReadOutcome::Refuse(file.Failure());
    const ReadOutcome outcome = DecodeInto(file.View(), target);
    return file.Cut() ? ReadOutcome::Refuse(text::kTooShort) : outcome;
}

ReadOutcome ReadInfo(Bytes bytes, PictureInfo& info, const char** format, Limits limits) {
    if (bytes.size() > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    const Chosen chosen = Choose(bytes, limits);
    if (chosen.outcome.status != ReadStatus::Decoded) {
        // Readers that keep the limits in their own header checks.
        const bool tooLarge =
            chosen.outcome.text == text::kTooLarge || chosen.outcome.text == text::kVeryLarge;
        if (limits == Limits::Unchecked && tooLarge && ReadOversizeHeader(bytes, info, format))
            return ReadOutcome::Done();
        return chosen.outcome;
    }
    info = chosen.info;
    if (format != nullptr) *format = chosen.reader->name;
    return chosen.outcome;
}

// A mapped file: the header query touches only the pages it reads.
ReadOutcome ReadFileInfo(const char* fileName, PictureInfo& info, const char** format,
                         Limits limits) {
    const FileBytes file(fileName);
    if (file.Failure() != nullptr) return ReadOutcome::Refuse(file.Failure());
    const ReadOutcome outcome = ReadInfo(file.View(), info, format, limits);
    return file.Cut() ? ReadOutcome::Refuse(text::kTooShort) : outcome;
}

}  // namespace imagelib::decode
