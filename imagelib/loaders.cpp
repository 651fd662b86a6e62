// LoadRGBAFile, LoadRGBAMemory, FreeMemory.
#include "imagelib/imagelib.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "imagelib/allocator.h"
#include "imagelib/decoder.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

// A large buffer is written whole right after it is made, so its pages may as well
// be huge: a 2 MiB page costs one fault where 4 KiB pages cost 512 (a tenth of a
// JPEG load's time). Only the whole huge pages inside the rows are marked.
void PreferHugePages(uint8_t* rows, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(rows) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(rows) + bytes) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)rows, (void)bytes;
#endif
}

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
        PreferHugePages(ImagePixels(image_), std::size_t(image_->pitch) * std::size_t(height));
        return ImagePixels(image_);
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
