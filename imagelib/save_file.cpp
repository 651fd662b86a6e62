/*
 * Runs an encoder and turns its status into a file on disk and one outcome. A format that takes
 * the thread's save text goes through memory, and the other saves stream into a file writer that
 * is committed only once the encoder has succeeded. Callers then turn the outcome into their
 * return value and status message.
 */
#include "imagelib/save_file.h"

#include <utility>

#include "imagelib/core/file_writer.h"
#include "imagelib/encode/picture_text_writer.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

// Expects a failed status: Encoded would fall to the default and come out as OutOfMemory.
SaveOutcome Refused(encode::EncodeStatus status) {
    switch (status) {
        case encode::EncodeStatus::TooLarge: return SaveOutcome::TooLarge;
        case encode::EncodeStatus::WriteFailed: return SaveOutcome::WriteFailed;
        default: return SaveOutcome::OutOfMemory;
    }
}

SaveOutcome SaveWithText(const char* fileName, const char* format, EncodeInto encode,
                         const void* context, const encode::TextFields& text) {
    encode::MemorySink memory;
    const encode::EncodeStatus status = encode(context, memory);
    // Memory refusing the bytes is running out of it.
    if (status == encode::EncodeStatus::WriteFailed) return SaveOutcome::OutOfMemory;
    // A sink failure has returned already, since Refused would report it as WriteFailed though no
    // file was touched yet.
    if (status != encode::EncodeStatus::Encoded) return Refused(status);
    encode::EncodedBytes file = memory.Finish();
    if (!file) return SaveOutcome::OutOfMemory;
    const encode::EncodedBytes withText = encode::WithText(format, std::move(file), text);
    if (!withText) return SaveOutcome::OutOfMemory;
    return WriteFileAtomically(fileName, withText.Data(), withText.Size())
               ? SaveOutcome::Saved
               : SaveOutcome::WriteFailed;
}

}  // namespace

SaveOutcome SaveFile(const char* fileName, const char* format, EncodeInto encode,
                     const void* context) {
    const encode::TextFields& text = encode::ThreadSaveText();
    // The null test comes first, so AddsText is never asked about a null format.
    if (format != nullptr && encode::AddsText(format, text))
        return SaveWithText(fileName, format, encode, context, text);
    FileWriter file(fileName);
    encode::FileSink sink(file);
    const encode::EncodeStatus status = encode(context, sink);
    // Returning here skips Commit, so a half-encoded picture is not put in place as the file.
    if (status != encode::EncodeStatus::Encoded) return Refused(status);
    return file.Commit() ? SaveOutcome::Saved : SaveOutcome::WriteFailed;
}

// Saved gives -1 and leaves the status message alone; TooLarge gives 0 with texts.tooLarge as the
// message. The pointer itself is kept, so the texts must have static lifetime, though the struct
// may be a temporary.
int32_t SaveCallResult(SaveOutcome outcome, const SaveFailureTexts& texts) {
    switch (outcome) {
        case SaveOutcome::Saved: return kSaved;
        case SaveOutcome::TooLarge: return SaveFailed(texts.tooLarge);
        case SaveOutcome::OutOfMemory: return SaveFailed(texts.outOfMemory);
        case SaveOutcome::WriteFailed: break;
    }
    return SaveFailed(texts.writeFailed);
}

}  // namespace imagelib
