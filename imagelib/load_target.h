#pragma once
// The image buffer a load decodes into, and the status a load ends with: shared
// by the plain loads (loaders.cpp) and the loads with options (options_loaders.cpp).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "imagelib/core/image_block.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/reader.h"

namespace imagelib {

// The 32-bit image buffer of one load, made when the reader knows the picture's
// size; released unless the load hands it over.
class LoadTarget : public decode::ImageTarget {
public:
    LoadTarget() = default;
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;
    ~LoadTarget() { ReleaseImageBlock(image_); }

    // The room a reader asks for behind the rows is in the image block: the PNG
    // reader inflates there, the JPEG one keeps its coefficients there, so a load
    // needs no second picture-sized block. It stays until the reader releases it.
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t room,
                          std::size_t* roomGiven) override {
        ReleaseImageBlock(std::exchange(image_, nullptr));
        room_ = 0;
        if (!decode::WithinPictureLimits(width, height)) return nullptr;
        image_ = AllocateImageBlock(width, height, 4, room);
        if (image_ == nullptr) return nullptr;
        *pitch = image_->pitch;
        room_ = room;
        if (roomGiven != nullptr) *roomGiven = room;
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
    decode::AdoptResult AdoptPackedRgba(uint8_t* block, int32_t width, int32_t height) override {
        if (!PackedRowsFitImageBlock(width, height)) return decode::AdoptResult::NotTaken;
        ReleaseImageBlock(std::exchange(image_, nullptr));
        room_ = 0;
        image_ = AdoptPixelsAsImageBlock(block, width, height, ShiftRGBAToBGRAUp);
        return image_ != nullptr ? decode::AdoptResult::Adopted : decode::AdoptResult::Failed;
    }
    ImageHeader* HandOver() { return std::exchange(image_, nullptr); }

    // The first kind of damage the reader patched, or null.
    void NoteDamage(const char* what) override {
        if (damage_ == nullptr) damage_ = what;
    }
    const char* Damage() const { return damage_; }
    void NoteCmykRows() override { cmykRows_ = true; }
    bool CmykRows() const { return cmykRows_; }

protected:
    // A picture a derived target made itself becomes the one handed over.
    void Hold(ImageHeader* image) {
        ReleaseImageBlock(std::exchange(image_, image));
        room_ = 0;
    }
    ImageHeader* CurrentImage() const { return image_; }

private:
    ImageHeader* image_ = nullptr;
    std::size_t room_ = 0;  // behind image_'s rows
    const char* damage_ = nullptr;
    bool cmykRows_ = false;
};

// The band a target taking bands gives a reader (ImageTarget::BandRows): about
// `bytes`, one row at least and `mostRows` at most; rows 16-byte aligned.
struct BandShape {
    std::ptrdiff_t pitch;
    int32_t rows;
};
BandShape BandShapeFor(int32_t width, int32_t height, std::size_t bytes, int32_t mostRows);

// The loaded image, or null with the status set: the refusal's text (the reader's,
// or "unknown type"), or `outOfMemoryText` when the target gave no rows.
ImageHeader* Finish(decode::ReadOutcome outcome, LoadTarget& target, const char* outOfMemoryText);

// A memory load's start: its "initialized" text, then whether the buffer and size
// may be read (false with the refusal's text as the status).
bool StartMemoryLoad(const void* buffer, int32_t size);

}  // namespace imagelib
