// SaveAnimationFile: an animation's frames into the format its file name's
// extension names (GIF, APNG, WebP, AVIF), written through the one save path
// (save_file.h).
#include "imagelib/core/image_block.h"
#include "imagelib/core/texts.h"
#include "imagelib/encode/animation_encoder.h"
#include "imagelib/imagelib.h"
#include "imagelib/save_file.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

// Frames of one size, each a 32-bit image buffer.
const char* CheckAnimation(const ImageAnimation* animation) {
    // Gives the text of the first fault found, or null when the frames can be encoded. The count
    // is checked before frames[0] is read.
    if (animation == nullptr || animation->frames == nullptr || animation->delays == nullptr)
        return text::kSaveAnimationNoAnimation;
    if (animation->frameCount < 1) return text::kSaveAnimationNoFrames;
    // This may be null, but the loop's first turn tests the same frame before its size is used for
    // comparison.
    const ImageHeader* first = animation->frames[0];
    for (int32_t i = 0; i < animation->frameCount; ++i) {
        const ImageHeader* frame = animation->frames[i];
        if (frame == nullptr || frame->hdr != kImageHeaderMark || frame->bpp != 4 ||
            frame->width < 1 || frame->height < 1)
            return text::kSaveAnimationBadFrame;
        if (frame->width != first->width || frame->height != first->height)
            return text::kSaveAnimationSizesDiffer;
    }
    return nullptr;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

int32_t SaveAnimationFile(const ImageAnimation* animation, const char* fileName, int32_t quality) {
    SetStatus(text::kSaveAnimationStart);
    // Every argument check comes before SaveFile, so a refused call never gets as far as encoding.
    // With both a bad animation and a null file name, the animation's text is the one reported.
    if (const char* refusal = CheckAnimation(animation)) return SaveFailed(refusal);
    if (fileName == nullptr) return SaveFailed(text::kSaveAnimationNoName);
    const encode::AnimationEncoder* encoder = encode::FindAnimationEncoderForFile(fileName);
    if (encoder == nullptr) return SaveFailed(text::kSaveAnimationUnknownExtension);
    // An extension can be known to the table and yet have no encode function, which gets a text of
    // its own.
    if (encoder->encode == nullptr) return SaveFailed(text::kSaveAnimationNotInBuild);
    const ImageHeader& first = *animation->frames[0];
    // Each side is held against the limit by itself: with a maxSide of 1000, 1200 x 10 is refused
    // and 1000 x 1000 passes. The first frame speaks for the others because CheckAnimation made
    // their sizes equal.
    if (first.width > encoder->maxSide || first.height > encoder->maxSide)
        return SaveFailed(text::kSaveAnimationTooLarge);
    const encode::AnimationFrames frames{first.width,           first.height,
                                         animation->frameCount, animation->loopCount,
                                         animation->frames,     animation->delays};
    const auto encode = [&](encode::ByteSink& sink) {
        // The encoder finishes the whole animation before PutResult is called with the sink. The
        // quality goes to it as given, with no range check here.
        return encode::PutResult(encoder->encode(frames, quality), sink);
    };
    return SaveCallResult(SaveFile(fileName, encoder->name, encode),
                          {text::kSaveAnimationTooLarge, text::kSaveAnimationOutOfMemory,
                           text::kSaveAnimationWriteFailed});
}
