/*
 * Checks a memory load's arguments before its bytes are read, sizes the bands of rows for targets
 * that take them, and turns a reader's outcome into the image or into null with a status text.
 */
#include "imagelib/load_target.h"

#include <algorithm>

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

BandShape BandShapeFor(int32_t width, int32_t height, std::size_t bytes, int32_t mostRows) {
    // The width must be at least 1, as the pitch divides below. Width 5 has 20 bytes a row,
    // rounded up to 32; 100 bytes then hold 3 rows, fewer if the picture is lower.
    const std::ptrdiff_t pitch = (std::ptrdiff_t(width) * 4 + 15) / 16 * 16;
    const auto rows =
        int32_t(std::clamp<std::size_t>(bytes / std::size_t(pitch), 1, std::size_t(mostRows)));
    return {pitch, std::min(rows, height)};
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
