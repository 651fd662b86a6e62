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
// GIF too: its own reader follows what players show.
#define STBI_NO_GIF
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace imagelib::decode {

void ClearStbFailureReason() {
    stbi__g_failure_reason = nullptr;
}

}  // namespace imagelib::decode
