#pragma once
// The geometry and the row copy of PutImage.
#include <cstdint>

#include "imagelib/core/pixel_rows.h"
#include "platform/graphics.h"

namespace platform {

// The mask colours of transparent mode, which PutImage skips and CreateImage fills
// with for flags below 0. Of a 4-byte pixel only the low 24 bits are compared.
inline constexpr uint8_t kMask8 = 0;
inline constexpr uint16_t kMask16 = 0xF81F;
inline constexpr uint32_t kMask32 = 0xFFFF00FFu;

// What a blit copies: width × height pixels from (sourceX, sourceY) of the image
// to (targetX, targetY) of the target, all inside both.
struct BlitArea {
    int32_t sourceX = 0, sourceY = 0;
    int32_t targetX = 0, targetY = 0;
    int32_t width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// x and y are rounded half away from zero to the target pixel of the source
// rectangle's top-left corner; positions that are not finite or lie outside the
// 32-bit range draw nothing. x1..y2 all kWholeImage take the whole image;
// otherwise they are inclusive corners in any order, each clamped to the image.
// The result is clipped to the target (Empty when nothing is left).
BlitArea PlanBlit(int32_t targetWidth, int32_t targetHeight, float x, float y, int32_t imageWidth,
                  int32_t imageHeight, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Copies the area's rows (the screen's framebuffer or an image buffer's) from source to target,
// both of the same bpp and not overlapping. Transparent mode skips source pixels of the mask colour
// (1 byte: 0; 2 bytes: 0xF81F; 4 bytes: low 24 bits 0xFF00FF). 4-byte pixels are stored with alpha
// 0.
void CopyArea(const imagelib::PixelRows& target, const imagelib::PixelRows& source,
              const BlitArea& area, PutMode mode);

}  // namespace platform
