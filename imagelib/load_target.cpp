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

}  // namespace imagelib
