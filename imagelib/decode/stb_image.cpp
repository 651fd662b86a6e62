// The one translation unit that compiles the stb_image decoder, with its
// user-facing failure texts and the library's allocator.
#include "imagelib/core/allocator.h"

#define STBI_FAILURE_USERMSG
#define STBI_MALLOC(bytes) imagelib::Allocate(bytes)
#define STBI_REALLOC(block, bytes) imagelib::Reallocate(block, bytes)
#define STBI_FREE(block) imagelib::Release(block)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
