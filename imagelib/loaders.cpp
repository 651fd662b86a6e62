// LoadRGBAFile, LoadRGBAMemory, FreeMemory.
#include "imagelib/imagelib.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

// The 32-bit image buffer of one load, made when the decoder knows the picture's
// size; released unless the load hands it over.
class LoadTarget final : public ImageTarget {
public:
    LoadTarget() = default;
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;
    ~LoadTarget() { ReleaseImageBlock(image_); }

    uint8_t* Rows(int32_t width, int32_t height, int32_t* pitch) override {
        ReleaseImageBlock(image_);
        image_ = AllocateImageBlock(width, height, 4);
        if (image_ == nullptr) return nullptr;
        *pitch = image_->pitch;
        return ImagePixels(image_);
    }
    // A decoder's own block of packed rows becomes the buffer when its rows already
    // have the buffer's pitch: no second picture-sized block, one pass over the pixels.
    DecodeOutcome Adopt(DecodedPicture& picture) override {
        if (!PackedRowsFitImageBlock(picture.Width(), picture.Height())) return DecodeOutcome::NotMine;
        ReleaseImageBlock(image_);
        const int32_t width = picture.Width(), height = picture.Height();
        image_ = AdoptPixelsAsImageBlock(picture.HandOver(), width, height, ShiftRGBAToBGRAUp);
        return image_ != nullptr ? DecodeOutcome::Decoded : DecodeOutcome::TargetFailed;
    }
    ImageHeader* HandOver() { return std::exchange(image_, nullptr); }

private:
    ImageHeader* image_ = nullptr;
};

ImageHeader* Finish(DecodeOutcome outcome, LoadTarget& target, const char* outOfMemoryText) {
    switch (outcome) {
        case DecodeOutcome::Decoded: return target.HandOver();
        case DecodeOutcome::TargetFailed: SetStatus(outOfMemoryText); return nullptr;
        case DecodeOutcome::Failed:
        case DecodeOutcome::NotMine: break;
    }
    SetStatus(DecoderFailureText());
    return nullptr;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

ImageHeader* LoadRGBAFile(const char* fileName) {
    SetStatus("LoadRGBAFile() initialized");
    if (fileName == nullptr) {
        SetStatus("LoadRGBAFile() failed no filename !");
        return nullptr;
    }
    LoadTarget target;
    return Finish(DecodeFileInto(fileName, target), target, "LoadRGBAFile()failed out of memory !");
}

ImageHeader* LoadRGBAMemory(const void* buffer, int32_t size) {
    SetStatus("LoadRGBAMemory() initialized");
    if (buffer == nullptr) {
        SetStatus("LoadRGBAMemory() failed no buffer=NULL !");
        return nullptr;
    }
    if (size < 10) {
        SetStatus("LoadRGBAMemory() failed wrong buffersize !");
        return nullptr;
    }
    LoadTarget target;
    return Finish(DecodeMemoryInto(static_cast<const uint8_t*>(buffer), size, target), target,
                  "LoadRGBAMemory() failed out of memory !");
}

void FreeMemory(void* block) { Release(block); }
