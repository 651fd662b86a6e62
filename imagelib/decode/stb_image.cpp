// The one translation unit that compiles the stb_image decoder, with its
// user-facing failure texts and the library's allocator.
#include "imagelib/core/allocator.h"
#include "imagelib/decode/stb_failure.h"

#define STBI_FAILURE_USERMSG
#define STBI_MALLOC(bytes) imagelib::Allocate(bytes)
#define STBI_REALLOC(block, bytes) imagelib::Reallocate(block, bytes)
#define STBI_FREE(block) imagelib::Release(block)
// With the codec libraries every JPEG goes to TurboJPEG: stb's JPEG decoder, which
// shifts its bit buffer out of range on some corrupt scans, is not compiled at all.
#if IMAGELIB_FAST_CODECS
#define STBI_NO_JPEG
#endif
// BMP is read by the library's own reader; stb's 2.27 one misreads OS/2 palettes.
#define STBI_NO_BMP
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace imagelib::decode {

void ClearStbFailureReason() {
    stbi__g_failure_reason = nullptr;
}

}  // namespace imagelib::decode
#include "imagelib/core/texts.h"
#include "imagelib/decode/stb_gif_frames.h"

// stb_image 2.27's own loop over a GIF's frames (stbi_load_gif_from_memory) points
// its "two frames back" canvas before its buffer once two frames are in (so a frame
// disposed "to previous" reads outside it), frees the delays it handed out when
// memory runs out without telling the caller (who then frees them again), and holds
// every frame in one block. The same loop, mended: each composited frame goes to
// the caller as it is made, and the canvas two frames back is a copy of our own.
namespace imagelib::decode {

GifFramesResult ForEachStbGifFrame(const uint8_t* bytes, int size, GifFrameCallback frame,
                                   void* context) {
    stbi__context s;
    stbi__start_mem(&s, bytes, size);
    if (!stbi__gif_test(&s)) return {GifFramesStatus::Refused, "not GIF"};
    stbi__g_failure_reason = nullptr;
    stbi__gif g;
    memset(&g, 0, sizeof g);
    stbi_uc* previous = nullptr;
    stbi_uc* twoBack = nullptr;
    int frames = 0, channels = 0;
    GifFramesResult result{GifFramesStatus::Done, nullptr};
    for (;;) {
        stbi_uc* canvas =
            stbi__gif_load_next(&s, &g, &channels, 4, frames >= 2 ? twoBack : nullptr);
        if (canvas == reinterpret_cast<stbi_uc*>(&s)) break;  // the trailer
        if (canvas == nullptr) {
            const char* reason = stbi__g_failure_reason;
            const bool outOfMemory = reason != nullptr && strcmp(reason, text::kOutOfMemory) == 0;
            // A later frame that fails ends the animation there, as stb's own loop does.
            if (frames == 0 || outOfMemory)
                result = {GifFramesStatus::Refused,
                          reason != nullptr && *reason ? reason : text::kCorruptGif};
            break;
        }
        const std::size_t canvasBytes = std::size_t(g.w) * std::size_t(g.h) * 4;
        if (previous == nullptr) {
            previous = static_cast<stbi_uc*>(STBI_MALLOC(canvasBytes));
            twoBack = static_cast<stbi_uc*>(STBI_MALLOC(canvasBytes));
            if (previous == nullptr || twoBack == nullptr) {
                result = {GifFramesStatus::Refused, text::kOutOfMemory};
                break;
            }
        }
        ++frames;
        if (!frame(context, canvas, g.w, g.h, g.delay)) {
            result = {GifFramesStatus::Declined, nullptr};
            break;
        }
        std::swap(previous, twoBack);
        memcpy(previous, canvas, canvasBytes);
    }
    STBI_FREE(g.out);
    STBI_FREE(g.history);
    STBI_FREE(g.background);
    STBI_FREE(previous);
    STBI_FREE(twoBack);
    return result;
}

}  // namespace imagelib::decode
