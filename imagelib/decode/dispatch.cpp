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

// `inputBytes`: the whole input's size, of which `bytes` may be the start.
Chosen Choose(Bytes bytes, uint64_t inputBytes) {
    Chosen chosen;
    chosen.reader = FindReader(bytes);
    // The TGA row takes anything; a table without it may find no reader.
    if (chosen.reader == nullptr) {
        chosen.outcome = ReadOutcome::Refuse(text::kUnknownType);
        return chosen;
    }
    chosen.outcome = chosen.reader->info(bytes, chosen.info);
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen;
    if (const char* refusal = LimitRefusal(chosen.info, inputBytes, chosen.reader->pixelsPerByte))
        chosen.outcome = ReadOutcome::Refuse(refusal);
    return chosen;
}

}  // namespace

ReadOutcome DecodeInto(Bytes bytes, ImageTarget& target) {
    if (bytes.size() > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    const Chosen chosen = Choose(bytes, bytes.size());
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen.outcome;
    return chosen.reader->decode(bytes, target);
}

ReadOutcome DecodeFileInto(const char* fileName, ImageTarget& target) {
    const FileBytes file = FileBytes::Read(fileName);
    if (file.Failure() != nullptr) return ReadOutcome::Refuse(file.Failure());
    return DecodeInto(file.View(), target);
}

namespace {

ReadOutcome InfoOf(Bytes bytes, uint64_t inputBytes, PictureInfo& info, const char** format) {
    if (inputBytes > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    const Chosen chosen = Choose(bytes, inputBytes);
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen.outcome;
    info = chosen.info;
    if (format != nullptr) *format = chosen.reader->name;
    return chosen.outcome;
}

// Enough for every header the readers take from a file's start.
constexpr std::size_t kHeaderBytes = std::size_t{64} << 10;

}  // namespace

ReadOutcome ReadInfo(Bytes bytes, PictureInfo& info, const char** format) {
    return InfoOf(bytes, bytes.size(), info, format);
}

ReadOutcome ReadFileInfo(const char* fileName, PictureInfo& info, const char** format) {
    const FileBytes start = FileBytes::ReadStart(fileName, kHeaderBytes);
    if (start.Failure() != nullptr) return ReadOutcome::Refuse(start.Failure());
    const ReadOutcome outcome = InfoOf(start.View(), start.FileSize(), info, format);
    if (outcome.status == ReadStatus::Decoded || start.Whole()) return outcome;
    const FileBytes file = FileBytes::Read(fileName);
    if (file.Failure() != nullptr) return ReadOutcome::Refuse(file.Failure());
    return ReadInfo(file.View(), info, format);
}

}  // namespace imagelib::decode
