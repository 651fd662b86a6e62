#pragma once
// The one way a save call writes its file: the encoder puts the bytes into the
// checked, atomic file writer as it makes them; where the thread's save text
// goes into the format, they collect in memory first and the text is added
// before the file is written.
#include <cstdint>

#include "imagelib/encode/byte_sink.h"
#include "imagelib/encode/image_encoder.h"

namespace imagelib {

enum class SaveOutcome { Saved, TooLarge, OutOfMemory, WriteFailed };

using EncodeInto = encode::EncodeStatus (*)(const void* context, encode::ByteSink& sink);

// `format` the encoder's name ("png", "gif", ...), for the save text; null for
// a call that writes none.
SaveOutcome SaveFile(const char* fileName, const char* format, EncodeInto encode,
                     const void* context);

// A save call's texts for the ways a save can fail.
struct SaveFailureTexts {
    const char* tooLarge;
    const char* outOfMemory;
    const char* writeFailed;
};

// What a save call returns for the outcome: kSaved, or SaveFailed with its text.
int32_t SaveCallResult(SaveOutcome outcome, const SaveFailureTexts& texts);

// `encode(ByteSink&)` gives the encoder's status.
template <typename Encode>
SaveOutcome SaveFile(const char* fileName, const char* format, const Encode& encode) {
    return SaveFile(
        fileName, format,
        [](const void* context, encode::ByteSink& sink) {
            return (*static_cast<const Encode*>(context))(sink);
        },
        &encode);
}

}  // namespace imagelib
