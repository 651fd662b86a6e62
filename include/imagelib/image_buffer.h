#pragma once
// The image buffer: one heap block holding a 32-byte header at a 16-byte-aligned
// address, followed by the pixel rows. The block's start is kept in the
// pointer-sized slot just before the header, so one routine releases every buffer.
// Callers read the header's numbers (or ask GetImageInfo) and release buffers with
// DestroyImage; a buffer's block is never freed directly.
// Valid C99 and C++ from C++11 on, like every public header.
#include <stdint.h>

typedef struct ImageHeader {
    int32_t hdr;     // always 7: the mark of this layout
    int32_t bpp;     // bytes per pixel: 1, 2 or 4
    int32_t width;   // pixels per row, at least 1
    int32_t height;  // rows, at least 1
    int32_t pitch;   // bytes from one row to the next, a multiple of 16
    uint8_t reserved[12];
} ImageHeader;

#ifdef __cplusplus
static_assert(sizeof(ImageHeader) == 32, "an image header is 32 bytes");
#endif
