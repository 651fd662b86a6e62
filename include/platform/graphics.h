#pragma once
// The graphics facility: one window with a software framebuffer, image buffers,
// transparent drawing, a key wait and the program's end.
// Results: 0 success, 1 bad argument or no open screen, 4 out of memory.
// The window runs on a thread of its own; the framebuffer and the key queue are
// guarded by the facility's lock, everything else is for one thread at a time.
// Valid C99 and C++ from C++11 on, with the same names and values.
#include <stdint.h>

#include "imagelib/export.h"
#include "imagelib/image_buffer.h"

// Transparent skips the source's mask-colour pixels: 0 for 1-byte pixels, 0xF81F
// for 2-byte ones, and 4-byte pixels whose low 24 bits are 0xFF00FF (magenta).
// Opaque copies every pixel. C++ names them PutMode::Transparent and
// PutMode::Opaque, C Transparent and Opaque; either way 0 and 1, passed as an int.
#ifdef __cplusplus
enum class PutMode : int32_t { Transparent = 0, Opaque = 1 };
#else
typedef enum PutMode { Transparent = 0, Opaque = 1 } PutMode;
#endif

// Passed as x1, y1, x2 and y2 of PutImage: no source rectangle, the whole image.
// The bits 0xFFFF0000 as a signed 32-bit value; an enumerator, so C can use it in
// constant expressions too.
#ifdef __cplusplus
constexpr int32_t kWholeImage = -65536;
#else
enum { kWholeImage = -65536 };
#endif

// Codes WaitKey gives for keys that yield no character, the same with every
// window backend (0 is the window's close button).
enum {
    kKeyClose = 0,
    kKeyBackspace = 8,
    kKeyEscape = 27,
    kKeyF11 = 0x40000044,
    kKeyPadMinus = 0x40000056,
    kKeyPadPlus = 0x40000057,
    kKeyHome = 0x4000004A,
    kKeyPageUp = 0x4000004B,
    kKeyEnd = 0x4000004D,
    kKeyPageDown = 0x4000004E,
    kKeyRight = 0x4000004F,
    kKeyLeft = 0x40000050,
    kKeyDown = 0x40000051,
    kKeyUp = 0x40000052
};

#ifdef __cplusplus
extern "C" {
#endif

// Opens the screen: a width × height window (titled with the executable's name)
// over a black framebuffer of depth 1, 2, 4 or 8 (1 byte a pixel), 15 or 16
// (2 bytes, 5-6-5) or 24 or 32 bits (4 bytes, B, G, R, unused). pages, flags and
// refresh are ignored. A screen already open is closed first. Returns 0; 1 for a
// side below 1, another depth, or no window to be had (no display: neither
// DISPLAY nor WAYLAND_DISPLAY set, nothing printed); 4 when the framebuffer does
// not fit in memory. With SDL_VIDEODRIVER=dummy the screen opens without a window.
IMAGELIB_API int32_t OpenScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                                int32_t flags, int32_t refresh);

// Gives the open screen a new size, keeping its depth and its window, which
// follows: the framebuffer is made anew, all black. Returns 0; 1 with no screen
// or a side below 1; 4 when the framebuffer does not fit in memory (the screen
// then stays as it was).
IMAGELIB_API int32_t ResizeScreen(int32_t width, int32_t height);

// Titles the open screen's window (UTF-8 text, copied). Returns 0, or 1 with no
// screen or a null title. A screen without a window keeps the title unshown.
IMAGELIB_API int32_t SetScreenTitle(const char* title);

// The usable size of the display, in pixels: the desktop without its panels and
// docks (with a screen open, of the display its window is on). Either pointer
// may be null. Returns 0, or 1 when there is no display to ask (none, a build
// without a window system, or SDL_VIDEODRIVER=dummy); the numbers are then left
// alone.
IMAGELIB_API int32_t GetUsableDisplaySize(int32_t* width, int32_t* height);

// Closes the window and releases the framebuffer, if a screen is open; the
// process goes on and may open another.
IMAGELIB_API void CloseScreen(void);

// A new image buffer of width × height pixels; needs an open screen. depth picks
// the pixel size ((depth + 7) / 8 bytes, which must come to 1, 2 or 4; 0 or below:
// the screen's). Every pixel is filled with color: 4 bytes as given (0xAARRGGBB,
// so B, G, R, A in memory), 2 bytes 0xRRGGBB packed to 5-6-5, 1 byte its low
// byte; flags below 0 fill with the mask colour instead. Null without a screen,
// for bad sizes or depths, or when memory runs out. Release it with DestroyImage.
IMAGELIB_API ImageHeader* CreateImage(int32_t width, int32_t height, uint32_t color, int32_t depth,
                                      int32_t flags);

// Reports an image buffer's width, height, bytes per pixel, pitch, first pixel row
// and size in bytes (32 + height × pitch); every out-pointer may be null. Returns
// 0, or 1 for a null image or one whose hdr is 0 (the numbers are then -1 and
// pixels null). The pixels stay the image's: valid until DestroyImage.
IMAGELIB_API int32_t GetImageInfo(const ImageHeader* image, int32_t* width, int32_t* height,
                                  int32_t* bpp, int32_t* pitch, void** pixels, int32_t* size);

// Releases any image buffer (from the loaders, LoadRGB565File or CreateImage);
// null does nothing.
IMAGELIB_API void DestroyImage(ImageHeader* image);

// Draws image onto target (null: the screen) with its top-left corner at (x, y),
// rounded to whole pixels and clipped to the target. x1, y1, x2, y2 are two
// opposite corners of the source rectangle, inclusive and clamped to the image,
// or all four kWholeImage. Both must have the same bytes per pixel; 4-byte
// pixels land with their fourth byte 0. Returns 0 (also when nothing is left to
// draw); 1 for a null or unusable image, a bpp mismatch, a bad mode, or no screen;
// 4 when an image drawn onto itself finds no memory for the copy of its area.
IMAGELIB_API int32_t PutImage(ImageHeader* target, float x, float y, const ImageHeader* image,
                              int32_t x1, int32_t y1, int32_t x2, int32_t y2, PutMode mode);

// Waits up to timeout milliseconds (-1: no time limit) for a key. With a window:
// the next key pressed and not yet taken (the window keeps up to 64 of them, so
// keys typed quickly are not lost, and one pressed before the call ends it at
// once): the character it yields (e.g. 'a' = 97, shift+a 'A' = 65), for other
// keys their code (Escape = 27; most have bit 30 set), 0 for the window's close
// button; or -1 on timeout.
// Without one (no screen, or SDL_VIDEODRIVER=dummy): one byte from standard
// input, or -1 on timeout or at the end of input.
IMAGELIB_API int32_t WaitKey(int32_t timeout);

// What WaitScreenEvent gives: keys as WaitKey gives them, and what a program that
// lays out its own window follows: the window resized (by the user, a window
// manager, fullscreen), the mouse wheel, and dragging with the left button.
enum {
    kEventKey = 1,          // key: the code WaitKey would give
    kEventResize = 2,       // x, y: the window's new width and height, in pixels
    kEventWheel = 3,        // x, y: the pointer; wheel: steps, above 0 away from the user
    kEventButtonDown = 4,   // x, y: the pointer, as the left button goes down
    kEventPointerMove = 5,  // x, y: the pointer, while the left button is down
    kEventButtonUp = 6      // x, y: the pointer, as the left button comes up
};
typedef struct ScreenEvent {
    int32_t type;
    int32_t key;
    int32_t x;
    int32_t y;
    int32_t wheel;
} ScreenEvent;

// Waits up to timeout milliseconds (-1: no time limit) for the next event, as
// WaitKey does for keys. Returns 1 with *event set, 0 on timeout or at the end of
// standard input (without a window, only keys come, from the console). The
// window queues events other than keys only once a program has called this, so
// that programs that only call WaitKey see keys as before; from then on, WaitKey
// leaves out the events that are not keys. Moves of the pointer, and resizes,
// that follow each other are merged. 0 also for a null event.
IMAGELIB_API int32_t WaitScreenEvent(int32_t timeout, ScreenEvent* event);

// Asks the screen's window to fill the display (1) or to be a window again (0);
// the window's new size then comes as a kEventResize. Returns 0, or 1 with no
// screen. A backend without fullscreen leaves the window as it is.
IMAGELIB_API int32_t SetScreenFullscreen(int32_t fullscreen);

// Closes the screen and ends the process with exit code `code`.
IMAGELIB_NORETURN IMAGELIB_API void EndProgram(int32_t code);

// Copies the screen's framebuffer, row by row, into dest (destPitch bytes apart),
// under the facility's lock. Returns 0, or 1 when no screen is open, dest is
// null or destPitch is below the screen's width × bytes per pixel.
IMAGELIB_API int32_t ReadScreen(void* dest, int32_t destPitch);

// Makes the running executable's folder the current directory (for an executable
// in a drive's root: the root, "C:\\"). Returns 0, or 1 when the folder is unknown
// or cannot be entered; the current directory then stays as it was.
IMAGELIB_API int32_t ChangeToProgramFolder(void);

#ifdef __cplusplus
}  // extern "C"
#endif
