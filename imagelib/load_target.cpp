#include "imagelib/load_target.h"

#include "imagelib/core/texts.h"
#include "imagelib/status.h"

namespace imagelib {

using decode::ReadOutcome;
using decode::ReadStatus;

ImageHeader* Finish(ReadOutcome outcome, LoadTarget& target, const char* outOfMemoryText) {
    switch (outcome.status) {
        case ReadStatus::Decoded: return target.HandOver();
        case ReadStatus::TargetDeclined: SetStatus(outOfMemoryText); return nullptr;
        case ReadStatus::Refused: break;
    }
    SetStatus(outcome.text != nullptr ? outcome.text : text::kUnknownType);
    return nullptr;
}

bool StartMemoryLoad(const void* buffer, int32_t size) {
    SetStatus(text::kLoadMemoryStart);
    if (buffer == nullptr) {
        SetStatus(text::kLoadMemoryNoBuffer);
        return false;
    }
    if (size < 10) {
        SetStatus(text::kLoadMemoryBadSize);
        return false;
    }
    return true;
}

}  // namespace imagelib
