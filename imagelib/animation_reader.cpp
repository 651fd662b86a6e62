// OpenAnimationFile, OpenAnimationMemory, ReadAnimationFrame, GetAnimationInfo,
// GetAnimationFrameCount, CloseAnimation: an animation one composited frame at a time, in two
// canvases whatever the number of frames (the source's own, and the one handed out).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/input_bytes.h"
#include "imagelib/imagelib.h"
#include "imagelib/status.h"

// Plays an animation step by step, so memory does not grow with the number of frames handed out.
// An open function builds a reader, and Open attaches the decoding source and the two canvases.
// Each ReadAnimationFrame call has the source composite the next frame on `canvas` and copies it
// to `shown`, which is what the caller gets. The reader owns all of this, including the file's
// bytes when it was opened from a file, until CloseAnimation.
struct ImageAnimationReader {
    imagelib::decode::FileBytes* file = nullptr;  // null over a caller's buffer
    imagelib::decode::SourcePtr source;
    ImageHeader* canvas = nullptr;  // where the source composites
    ImageHeader* shown = nullptr;   // the last frame, as the caller sees it
    bool ended = false;

    ~ImageAnimationReader() {
        // The source goes before the file, because it was opened over the file's bytes.
        source.reset();
        imagelib::ReleaseImageBlock(canvas);
        imagelib::ReleaseImageBlock(shown);
        if (file != nullptr) {
            file->~FileBytes();
            imagelib::Release(file);
        }
    }
};

namespace imagelib {
namespace {

void Close(ImageAnimationReader* reader) {
    if (reader == nullptr) return;
    // The reader was built by placement new in a block from Allocate, so it is destroyed by hand
    // and the block goes back through Release.
    reader->~ImageAnimationReader();
    Release(reader);
}

// The reader over `bytes` (the file's, when it holds one), or null with the status set.
ImageAnimationReader* Open(ImageAnimationReader* reader, decode::Bytes bytes,
                           const char* outOfMemory) {
    // Open owns `reader` from here: each failure below closes it, so the callers just return the
    // result.
    const decode::ReadOutcome opened = decode::OpenFrames(bytes, reader->source);
    if (opened.status == decode::ReadStatus::Decoded) {
        const decode::AnimationInfo& info = reader->source->Info();
        if (!decode::WorkingMemoryFits(info, 2)) {  // the canvas and the frame shown
            SetStatus(text::kTooLarge);
            Close(reader);
            return nullptr;
        }
        reader->canvas = AllocateImageBlock(info.width, info.height, 4);
        reader->shown = AllocateImageBlock(info.width, info.height, 4);
        if (reader->canvas != nullptr && reader->shown != nullptr) return reader;
    }
    // Also reached with a Decoded status when a canvas could not be had, which gives the
    // out-of-memory text. Close then releases the other canvas if there is one.
    SetStatus(opened.status == decode::ReadStatus::Refused ? opened.text : outOfMemory);
    Close(reader);
    return nullptr;
}

ImageAnimationReader* NewReader() {
    void* block = Allocate(sizeof(ImageAnimationReader));
    // The member initialisers leave the pointers null, so Close works at any stage of opening.
    return block == nullptr ? nullptr : new (block) ImageAnimationReader;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

ImageAnimationReader* OpenAnimationFile(const char* fileName) {
    SetStatus(text::kOpenAnimationFileStart);
    if (fileName == nullptr) {
        SetStatus(text::kOpenAnimationFileNoName);
        return nullptr;
    }
    ImageAnimationReader* reader = NewReader();
    void* file = reader == nullptr ? nullptr : Allocate(sizeof(decode::FileBytes));
    if (file == nullptr) {
        Close(reader);
        SetStatus(text::kOpenAnimationFileOutOfMemory);
        return nullptr;
    }
    reader->file = new (file) decode::FileBytes(fileName);
    const decode::ReadOutcome read = decode::ReadForDecode(*reader->file, true);
    if (read.status != decode::ReadStatus::Decoded) {
        SetStatus(read.text);
        Close(reader);
        return nullptr;
    }
    return Open(reader, reader->file->View(), text::kOpenAnimationFileOutOfMemory);
}

// The buffer is not copied here and the source stays open over it, so the caller must keep it
// unchanged until CloseAnimation.
ImageAnimationReader* OpenAnimationMemory(const void* buffer, int32_t size) {
    SetStatus(text::kOpenAnimationMemoryStart);
    if (buffer == nullptr) {
        SetStatus(text::kOpenAnimationMemoryNoBuffer);
        return nullptr;
    }
    if (size < 10) {
        SetStatus(text::kOpenAnimationMemoryBadSize);
        return nullptr;
    }
    ImageAnimationReader* reader = NewReader();
    if (reader == nullptr) {
        SetStatus(text::kOpenAnimationMemoryOutOfMemory);
        return nullptr;
    }
    const decode::Bytes bytes(static_cast<const uint8_t*>(buffer), std::size_t(size));
    return Open(reader, bytes, text::kOpenAnimationMemoryOutOfMemory);
}

// Returns 1 with a frame, 0 at the end and -1 on failure or a null reader. The frame belongs to
// the reader and the next one overwrites it, so the caller must copy what it wants to keep and
// must not destroy it.
int32_t ReadAnimationFrame(ImageAnimationReader* reader, ImageHeader** frame, int32_t* delayMs) {
    if (frame != nullptr) *frame = nullptr;
    if (delayMs != nullptr) *delayMs = 0;
    if (reader == nullptr) return -1;
    if (reader->ended) return 0;
    int32_t delay = 0;
    ImageHeader* canvas = reader->canvas;
    const decode::ReadOutcome step =
        reader->source->Next(ImagePixels(canvas), canvas->pitch, &delay, &reader->ended);
    if (step.status != decode::ReadStatus::Decoded) {
        SetStatus(step.status == decode::ReadStatus::Refused ? step.text : text::kOutOfMemory);
        // Later calls then return 0 without asking the failed source again.
        reader->ended = true;
        return -1;
    }
    if (reader->ended) return 0;
    ImageHeader* shown = reader->shown;
    // With a copy, changes the caller makes to the pixels shown cannot reach the canvas the next
    // frame is composited on.
    for (int32_t y = 0; y < canvas->height; ++y)
        std::memcpy(ImagePixels(shown) + std::size_t(y) * shown->pitch,
                    ImagePixels(canvas) + std::size_t(y) * canvas->pitch,
                    std::size_t(canvas->width) * 4);
    if (frame != nullptr) *frame = shown;
    if (delayMs != nullptr) *delayMs = delay < 0 ? 0 : delay;
    return 1;
}

int32_t GetAnimationInfo(ImageAnimationReader* reader, int32_t* width, int32_t* height,
                         int32_t* loopCount) {
    if (reader == nullptr) return 0;
    const decode::AnimationInfo& info = reader->source->Info();
    if (width != nullptr) *width = info.width;
    if (height != nullptr) *height = info.height;
    if (loopCount != nullptr) *loopCount = info.loops < 0 ? 0 : info.loops;
    return 1;
}

int32_t GetAnimationFrameCount(ImageAnimationReader* reader) {
    if (reader == nullptr) return 0;
    const int64_t frames = reader->source->Info().frames;
    // The clamp keeps the cast in range: a count of 0 gives 1, and one above INT32_MAX gives
    // INT32_MAX. A result of 0 thus means a null reader.
    return int32_t(std::clamp<int64_t>(frames, 1, INT32_MAX));
}

void CloseAnimation(ImageAnimationReader* reader) {
    Close(reader);
}
