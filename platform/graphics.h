#pragma once
// The graphics facility: one window with a software framebuffer, image buffers,
// transparent drawing, a key wait and the program's end.
// Results: 0 success, 1 bad argument or no open screen, 4 out of memory.
#include <cstdint>

#include "imagelib/image_buffer.h"

enum class PutMode : int32_t { Transparent, Opaque };

// Passed as x1, y1, x2 and y2 of PutImage: no source rectangle, the whole image.
constexpr int32_t kWholeImage = static_cast<int32_t>(0xFFFF0000u);

extern "C" {

int32_t      OpenScreen(int32_t width, int32_t height, int32_t depth,
                        int32_t pages, int32_t flags, int32_t refresh);
void         CloseScreen();   // closes the window, if any; the process goes on
ImageHeader* CreateImage(int32_t width, int32_t height, uint32_t color,
                         int32_t depth, int32_t flags);
int32_t      GetImageInfo(const ImageHeader* image, int32_t* width, int32_t* height,
                          int32_t* bpp, int32_t* pitch, void** pixels, int32_t* size);
void         DestroyImage(ImageHeader* image);
int32_t      PutImage(ImageHeader* target, float x, float y, const ImageHeader* image,
                      int32_t x1, int32_t y1, int32_t x2, int32_t y2, PutMode mode);
int32_t      WaitKey(int32_t timeout);          // -1: no time limit
[[noreturn]] void EndProgram(int32_t code);

// Copies the screen's framebuffer, row by row, into dest (destPitch bytes apart),
// under the facility's lock. Returns 0, or 1 when no screen is open.
int32_t      ReadScreen(void* dest, int32_t destPitch);

}  // extern "C"
