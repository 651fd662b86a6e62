#include "imagelib/decode/dispatch.h"

#include <algorithm>
#include <cstring>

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

// A reader's refusal is compared by its text: the same text from another file
// need not be the same pointer (a sanitized build keeps each file's literals apart).
bool SameText(const char* text, const char* expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

// `inputBytes`, the input's whole size, holds it to the reader's byte budget
// (bytes may be its first part only).
Chosen Choose(Bytes bytes, uint64_t inputBytes, Limits limits = Limits::Checked) {
    Chosen chosen;
    chosen.reader = FindReader(bytes);
    // The TGA row takes anything; a table without it may find no reader.
    if (chosen.reader == nullptr) {
        chosen.outcome = ReadOutcome::Refuse(text::kUnknownType);
        return chosen;
    }
    chosen.outcome = chosen.reader->info(bytes, chosen.info);
    if (chosen.outcome.status != ReadStatus::Decoded || limits == Limits::Unchecked) return chosen;
    if (const char* refusal = LimitRefusal(chosen.info, inputBytes, chosen.reader->pixelsPerByte))
        chosen.outcome = ReadOutcome::Refuse(refusal);
    return chosen;
}

// How much of a file a header query reads first, and how far a stream's header
// may go on before its size is known (a JPEG's metadata before its frame, say).
constexpr std::size_t kHeadBytes = std::size_t{64} << 10;
constexpr std::size_t kMostStreamHeader = std::size_t{16} << 20;

// The reader and size for a file from as few of its bytes as the header query
// needs: its first block, else a regular file whole; a stream is read on
// (doubling) only while its header is cut short. A stream's size is unknown, so
// its byte budget is left to the load.
Chosen ChooseFromFile(FileBytes& file, Limits limits = Limits::Checked) {
    std::size_t want = kHeadBytes;
    for (;;) {
        if (!file.ReadUpTo(want)) return Chosen{nullptr, {}, ReadOutcome::Refuse(file.Failure())};
        Chosen chosen = Choose(file.View(), file.Regular() ? file.Size() : kMaxInputBytes, limits);
        if (chosen.outcome.status == ReadStatus::Decoded || chosen.reader == nullptr ||
            file.Ended())
            return chosen;
        if (file.Regular()) {
            want = std::size_t(file.Size());
        } else if (SameText(chosen.outcome.text, text::kTooShort) && want < kMostStreamHeader) {
            want *= 2;
        } else {
            return chosen;
        }
    }
}

// The most bytes a picture of info's size takes in any reader's format: 8 bytes
// a pixel (16-bit RGBA stored), a few a row, and room for a header's metadata.
std::size_t StreamBudget(PictureInfo info) {
    const uint64_t width = uint64_t(info.width < 0 ? -int64_t{info.width} : info.width);
    const uint64_t height = uint64_t(info.height < 0 ? -int64_t{info.height} : info.height);
    const uint64_t budget = (width * 8 + 16) * height + kMostStreamHeader;
    return std::size_t(std::min<uint64_t>(budget, kMaxInputBytes + 1));
}

// Without the limits, a picture whose reader keeps them in its own header check
// is described by its header alone.
ReadOutcome Report(const Chosen& chosen, PictureInfo& info, const char** format, Bytes bytes,
                   Limits limits) {
    const bool tooLarge = SameText(chosen.outcome.text, text::kTooLarge) ||
                          SameText(chosen.outcome.text, text::kVeryLarge);
    if (limits == Limits::Unchecked && tooLarge && ReadOversizeHeader(bytes, info, format))
        return ReadOutcome::Done();
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen.outcome;
    info = chosen.info;
    if (format != nullptr) *format = chosen.reader->name;
    return chosen.outcome;
}

}  // namespace

ReadOutcome ReadForDecode(FileBytes& file, bool allFrames) {
    if (file.Regular()) {
        return file.ReadWhole() ? ReadOutcome::Done() : ReadOutcome::Refuse(file.Failure());
    }
    const Chosen chosen = ChooseFromFile(file);
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen.outcome;
    const bool read = allFrames ? file.ReadWhole() : file.ReadUpTo(StreamBudget(chosen.info));
    return read ? ReadOutcome::Done() : ReadOutcome::Refuse(file.Failure());
}

ReadOutcome DecodeInto(Bytes bytes, ImageTarget& target) {
    if (bytes.size() > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    const Chosen chosen = Choose(bytes, bytes.size());
    if (chosen.outcome.status != ReadStatus::Decoded) return chosen.outcome;
    return chosen.reader->decode(bytes, chosen.info, target);
}

ReadOutcome DecodeFileInto(const char* fileName, ImageTarget& target) {
    FileBytes file(fileName);
    const ReadOutcome read = ReadForDecode(file, false);
    return read.status == ReadStatus::Decoded ? DecodeInto(file.View(), target) : read;
}

ReadOutcome UseFileBytes(const char* fileName, ReadOutcome (*use)(Bytes, void*), void* context) {
    FileBytes file(fileName);
    const ReadOutcome read = ReadForDecode(file, false);
    return read.status == ReadStatus::Decoded ? use(file.View(), context) : read;
}

ReadOutcome ReadInfo(Bytes bytes, PictureInfo& info, const char** format, Limits limits) {
    if (bytes.size() > kMaxInputBytes) return ReadOutcome::Refuse(text::kTooLarge);
    return Report(Choose(bytes, bytes.size(), limits), info, format, bytes, limits);
}

ReadOutcome ReadFileInfo(const char* fileName, PictureInfo& info, const char** format,
                         Limits limits) {
    FileBytes file(fileName);
    const Chosen chosen = ChooseFromFile(file, limits);
    return Report(chosen, info, format, file.View(), limits);
}

}  // namespace imagelib::decode
