// LoadRGBAFile, LoadRGBAMemory, FreeMemory.
#include "imagelib/imagelib.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

using decode::AdoptResult;
using decode::ReadOutcome;
using decode::ReadStatus;

// The 32-bit image buffer of one load, made when the reader knows the picture's
// size; released unless the load hands it over.
class LoadTarget final : public decode::ImageTarget {
public:
    LoadTarget() = default;
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;
    ~LoadTarget() { ReleaseImageBlock(image_); }

    uint8_t* Rows(int32_t width, int32_t height, int32_t* pitch) override {
        std::size_t roomGiven = 0;
        return RowsWithRoom(width, height, 0, pitch, &roomGiven);
    }
    // The room a reader asks for behind the rows is in the image block: the PNG
    // reader inflates there, the JPEG one keeps its coefficients there, so a load
    // needs no second picture-sized block. It stays until the reader releases it.
    uint8_t* RowsWithRoom(int32_t width, int32_t height, std::size_t room, int32_t* pitch,
                          std::size_t* roomGiven) override {
        ReleaseImageBlock(std::exchange(image_, nullptr));
        *roomGiven = room_ = 0;
        if (!decode::WithinPictureLimits(width, height)) return nullptr;
        image_ = AllocateImageBlock(width, height, 4, room);
        if (image_ == nullptr) return nullptr;
        *pitch = image_->pitch;
        *roomGiven = room_ = room;
        return ImagePixels(image_);
    }
    // A room of up to an eighth of the rows stays: the thread's kept blocks (the
    // allocator's) serve the next load of the size as it is, where a shrunk block
    // would have to grow again.
    void ReleaseRoom() override {
        if (image_ != nullptr && room_ > std::size_t(image_->pitch) * image_->height / 8)
            image_ = ShrinkImageBlock(image_);
        room_ = 0;
    }
    // A reader's own block of packed rows becomes the buffer when its rows already
    // have the buffer's pitch: no second picture-sized block, one pass over the pixels.
    AdoptResult AdoptPackedRgba(uint8_t* block, int32_t width, int32_t height) override {
        if (!PackedRowsFitImageBlock(width, height)) return AdoptResult::NotTaken;
        ReleaseImageBlock(std::exchange(image_, nullptr));
        room_ = 0;
        image_ = AdoptPixelsAsImageBlock(block, width, height, ShiftRGBAToBGRAUp);
        return image_ != nullptr ? AdoptResult::Adopted : AdoptResult::Failed;
    }
    ImageHeader* HandOver() { return std::exchange(image_, nullptr); }

private:
    ImageHeader* image_ = nullptr;
    std::size_t room_ = 0;  // behind image_'s rows
};

ImageHeader* Finish(ReadOutcome outcome, LoadTarget& target, const char* outOfMemoryText) {
    switch (outcome.status) {
        case ReadStatus::Decoded: return target.HandOver();
        case ReadStatus::TargetDeclined: SetStatus(outOfMemoryText); return nullptr;
        case ReadStatus::Refused: break;
    }
    SetStatus(outcome.text != nullptr ? outcome.text : text::kUnknownType);
    return nullptr;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

ImageHeader* LoadRGBAFile(const char* fileName) {
    SetStatus(text::kLoadFileStart);
    if (fileName == nullptr) {
        SetStatus(text::kLoadFileNoName);
        return nullptr;
    }
    LoadTarget target;
    return Finish(decode::DecodeFileInto(fileName, target), target, text::kLoadFileOutOfMemory);
}

ImageHeader* LoadRGBAMemory(const void* buffer, int32_t size) {
    SetStatus(text::kLoadMemoryStart);
    if (buffer == nullptr) {
        SetStatus(text::kLoadMemoryNoBuffer);
        return nullptr;
    }
    if (size < 10) {
        SetStatus(text::kLoadMemoryBadSize);
        return nullptr;
    }
    LoadTarget target;
    const decode::Bytes bytes(static_cast<const uint8_t*>(buffer), static_cast<std::size_t>(size));
    return Finish(decode::DecodeInto(bytes, target), target, text::kLoadMemoryOutOfMemory);
}

void FreeMemory(void* block) {
    Release(block);
}
