#pragma once
// The image library's public calls. One include gives every call a caller needs,
// the graphics facility's (DestroyImage, GetImageInfo, ...) included.
//
// Ownership: an image buffer belongs to whoever received it (LoadRGBAFile,
// LoadRGBAMemory, LoadRGB565File, CreateImage) and is released with DestroyImage,
// whoever made it. Base64Decode's buffer is released with free (or FreeMemory).
// Every other block a call uses is released before it returns. Texts the library
// hands out have static lifetime: never free them.
//
// Threads: every call except the graphics facility's (which has one screen) may run
// on several threads at once, each on its own data (its own images, buffers and
// files). The library keeps no shared mutable state; the status message is each
// thread's own (GetLastImageMessage tells how the calling thread's last load or
// save ended). The facility's calls, LoadRGB565File included (it needs the
// screen), belong to one thread at a time; DestroyImage and GetImageInfo touch
// only the image they are given.
//
// Valid C99 and C++ from C++11 on; the two Base64 calls (std::string) are C++ only.
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "imagelib/export.h"
#include "imagelib/image_buffer.h"
#include "platform/graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

// The status message: how the calling thread's last LoadRGBAFile, LoadRGBAMemory,
// SavePNGFile or SaveBuffer32PNGFile call ended. "LoadImage initialized" before any
// of them ran on the thread; after a success the call's start text
// ("LoadRGBAFile() initialized", "SavePNGFile initialized", ...); after a failure
// the reason. Null when the decoder failed without recording a reason.
IMAGELIB_API const char* GetLastImageMessage(void);

// Decode a picture (every format GetImageFormats lists as read: PNG, JPEG, BMP,
// GIF, PSD, PIC, PNM, HDR, DDS, ICO, ANI, PCX, LBM, XCF, TGA, and where the build has
// their libraries WebP, AVIF, JPEG XL, HEIF, TIFF, QOI, XPM and SVG; see the
// README for the variants) from a named file / from `size` bytes at `buffer` into
// a new 32-bit image buffer: pixels B, G, R, A (alpha 255 where the picture has
// none), pitch width × 4 rounded up to 16. The caller owns the result and
// releases it with DestroyImage. Null on failure, and the status message says why:
//   LoadRGBAFile:   "LoadRGBAFile() failed no filename !" (fileName null),
//                   "LoadRGBAFile()failed out of memory !" (no room for the buffer),
//   LoadRGBAMemory: "LoadRGBAMemory() failed no buffer=NULL !",
//                   "LoadRGBAMemory() failed wrong buffersize !" (size below 10),
//                   "LoadRGBAMemory() failed out of memory !",
//   either:         the decoder's own text, e.g. "Unable to open file",
//                   "Image not of any known type, or corrupt", "Corrupt PNG",
//                   "Image too large to decode" (over 2^27 pixels).
IMAGELIB_API ImageHeader* LoadRGBAFile(const char* fileName);
IMAGELIB_API ImageHeader* LoadRGBAMemory(const void* buffer, int32_t size);

// The loads as people see pictures, each asked for by a flag of ImageLoadOptions:
//   kLoadApplyOrientation: the picture comes out upright, as its container's
//     orientation (EXIF and the like: 1 to 8) says; 5 to 8 swap width and height.
//     libheif (HEIF) and libjxl (JPEG XL) turn their pictures upright in the plain
//     load already; there the flag changes nothing. A damaged EXIF block counts as 1.
//   kLoadConvertToSrgb: pixels with an embedded colour profile (ICC, PNG's gAMA and
//     cHRM, AVIF/HEIF nclx; JPEG XL: libjxl's sRGB output where it may choose, else
//     the profile of its output) are converted to sRGB, alpha kept. Builds with lcms2
//     convert (Linux); the others (Windows, 32-bit) and a profile lcms2 refuses
//     leave the pixels as stored.
//   kLoadRefuseDamaged: a picture the decoder had to patch is refused with its own
//     text: "Corrupt JPEG: data ends early", "Corrupt JPEG: damaged data" (where the
//     plain load fills in grey), "Corrupt GIF: frame cut short" (where it draws the
//     rows it has). The plain load already refuses a PNG cut short or without IEND.
//     Builds without libjpeg-turbo (Windows, 32-bit) refuse a JPEG cut short in the
//     plain load ("Corrupt JPEG"), and with the flag as "Corrupt JPEG: data ends
//     early"; other damaged JPEG data they cannot tell.
// maxWidth and maxHeight (0: no limit) make the result fit inside that box, shape
// kept, each side rounded to the nearest pixel and at least 1, by an area
// reduction; a picture is never enlarged, and the box holds the upright picture.
// Formats that can decode at a reduced size (JPEG, WebP, SVG, HEIF thumbnails) do;
// rows that come in order (PNG without interlace, except in the Windows and 32-bit
// builds; uncompressed BMP, TGA, binary PNM, QOI) are reduced as they are decoded,
// so that the load holds the result and a band of rows, not the whole picture.
enum { kLoadApplyOrientation = 1, kLoadConvertToSrgb = 2, kLoadRefuseDamaged = 4 };

typedef struct ImageLoadOptions {
    uint32_t flags;    /* kLoadApplyOrientation | kLoadConvertToSrgb | kLoadRefuseDamaged */
    int32_t maxWidth;  /* 0: no limit */
    int32_t maxHeight; /* 0: no limit */
} ImageLoadOptions;

// LoadRGBAFile / LoadRGBAMemory with options; null options, or all zero, give
// exactly their load. The status texts are theirs ("LoadRGBAFile() initialized",
// ...), plus the refusals of kLoadRefuseDamaged and "Bad load options: negative box
// size" (a maxWidth or maxHeight below 0). Flags beyond the three are ignored. Release the result
// with DestroyImage.
IMAGELIB_API ImageHeader* LoadRGBAFileWith(const char* fileName, const ImageLoadOptions* options);
IMAGELIB_API ImageHeader* LoadRGBAMemoryWith(const void* buffer, int32_t size,
                                             const ImageLoadOptions* options);

// The orientation (1 to 8, as EXIF numbers them) that kLoadApplyOrientation applies
// to the plain load's pixels: 1 when the picture has none, when it is unreadable,
// and where the codec library turns the picture upright itself (HEIF, JPEG XL).
// 5 to 8 mean the upright picture has width and height swapped. Only the header and
// the metadata are read; the status message is left alone.
IMAGELIB_API int32_t GetImageFileOrientation(const char* fileName);
IMAGELIB_API int32_t GetImageMemoryOrientation(const void* buffer, int32_t size);

// The EXIF block of a JPEG (APP1), PNG (eXIf) or WebP (EXIF) file: its TIFF
// structure, without JPEG's "Exif\0\0", in a new block of *size bytes, with IFD0's
// orientation set to 1 when `upright` is not 0 (for a copy whose pixels were
// turned upright). Null, with *size 0, when the file has none or cannot be read.
// Release it with FreeMemory. The status message is left alone.
IMAGELIB_API uint8_t* GetImageFileExif(const char* fileName, int32_t* size, int32_t upright);
// The EXIF block (a TIFF structure, as GetImageFileExif gives it) the calling
// thread's later SaveImageFile and SaveAnimationFile calls write into AVIF (an Exif
// item) and JPEG XL (an "Exif" box) files, copied; null or size 0 clears it.
// 1, or 0 when memory runs out or size is negative or has no block (the earlier
// block stays).
IMAGELIB_API int32_t SetImageSaveExif(const uint8_t* block, int32_t size);

// Hands a block of the standard heap back (free): for example Base64Decode's
// buffer. Null does nothing. Not for image buffers: those go to DestroyImage.
IMAGELIB_API void FreeMemory(void* block);

// The threads a load or save may start. By default as many as the cores the
// process may run on: its affinity mask (taskset, a container's cpuset; on Windows
// the process affinity mask), lowered to its cgroup's CPU quota (cpu.max, or
// cpu.cfs_quota_us over cpu.cfs_period_us in version 1 cgroups) where one is set. The environment variable IMAGELIB_THREADS=N sets N instead, and
// SetImageThreads(n) overrides both for the whole process: n 1 never starts a
// thread, 0 (or below) goes back to the automatic count. Threads start only for
// work large enough to pay for them (a PNG save of at least 2 MiB of rows); the
// files written do not depend on the count.
IMAGELIB_API void SetImageThreads(int32_t threads);

// Each thread keeps the last large blocks (image buffers, decoders' working rows)
// it gave back, so that its next picture does not fault in fresh pages; they are
// freed when the thread ends. This frees the calling thread's kept blocks now (a
// long-lived program that is done with pictures for a while calls it). For the
// same reason the image buffer of a progressive JPEG may lie in a block larger than
// its rows, whose pages past the rows are the system's to take back as it needs.
// IMAGELIB_KEEP_BLOCKS=0 in the environment keeps none at all.
IMAGELIB_API void ReleaseImageMemory(void);

// Write an image buffer as an 8-bit PNG file (created or replaced; a failed save
// leaves no partial file). bpp 1 is written as grey, bpp 2 as grey + alpha (low
// byte grey, high byte alpha), bpp 4 as RGB, or RGBA when withAlpha is true.
// Returns -1 on success, 0 on failure. Status texts: "SavePNGFile initialized"
// (kept on success), "SavePNGFile() failed (image=NULL) !",
// "SavePNGFile() failed no (img->hdr != 7) !",
// "SavePNGFile() failed (bpp must be 1,2 or 4) !", "SavePNGFile() failed (width<1) !",
// "SavePNGFile() failed (height<1) !", "SavePNGFile() failed (filename=NULL) !",
// "SavePNGFile() out of memory !", "SavePNGFile() failed to write file !".
// The image stays the caller's.
IMAGELIB_API int32_t SavePNGFile(const ImageHeader* image, const char* fileName, bool withAlpha);

// The same for a plain block of width × height 4-byte pixels, rows packed
// (width × 4 bytes apart), bytes 0..3 of a pixel being R, G, B, A; withAlpha
// false drops A. -1 on success, 0 on failure. Status texts:
// "SaveBuffer32PNGFile() initialized" (kept on success), then as SavePNGFile with
// "SaveBuffer32PNGFile()" in front: "... failed (buffer=NULL) !",
// "... failed (width<1) !", "... failed (height<1) !",
// "... failed (filename=NULL) !", "... out of memory !", "... failed to write file !".
IMAGELIB_API int32_t SaveBuffer32PNGFile(const char* fileName, const void* pixels, int32_t width,
                                         int32_t height, bool withAlpha);

// Writes a 32-bit image buffer as an uncompressed true-colour TGA file: 32 bits
// with alpha, 24 without, top-left origin, no footer. True on success; false for
// a null image or name, bpp other than 4, a side over 65535, or a failed write
// (no partial file is left). Leaves the status message alone.
IMAGELIB_API bool SaveTGAFile(const ImageHeader* image, const char* fileName, bool withAlpha);

// Loads a picture file into a new 16-bit 5-6-5 image buffer (red in the top five
// bits; each channel truncated). Needs an open screen (OpenScreen), as the buffer
// is made by CreateImage. Null on failure; the status message is LoadRGBAFile's.
// The caller releases the result with DestroyImage.
IMAGELIB_API ImageHeader* LoadRGB565File(const char* fileName);

// Writes an image buffer in the format its file name's extension names, case
// insensitive: .png, .tga, .bmp, .gif, .ico, .cur, .jpg/.jpeg, .qoi, .webp, .avif,
// .jxl, .tif/.tiff (the README's
// Formats table says which builds write which). quality 1 to 100 applies to the
// lossy formats (JPEG, WebP, AVIF, JPEG XL; 100 gives lossless WebP and JPEG XL);
// 0 or below picks the format's default. For PNG, quality's tens digit is the
// effort: 0-9 the fastest, 60-69 the default (SavePNGFile's), 90-100 the
// smallest (and slowest, on one thread). withAlpha false writes colour only; true
// writes a 4-byte image's alpha where the format has one. A 2-byte image is written
// as its 5-6-5 colours, a 1-byte one as grey levels. The file goes through the
// library's atomic writer (see "Saving files" in the README). Returns -1 on
// success, 0 on failure, with the status message saying why:
// "SaveImageFile() failed (image=NULL) !", "SaveImageFile() failed no (img->hdr != 7) !",
// "SaveImageFile() failed (bpp must be 1,2 or 4) !", "SaveImageFile() failed (width<1) !",
// "SaveImageFile() failed (height<1) !", "SaveImageFile() failed (filename=NULL) !",
// "SaveImageFile() failed unknown file extension !",
// "SaveImageFile() failed format not in this build !",
// "SaveImageFile() failed image too large for the format !",
// "SaveImageFile() failed out of memory !", "SaveImageFile() failed to write file !".
// No file is written when the save fails.
IMAGELIB_API int32_t SaveImageFile(const ImageHeader* image, const char* fileName, int32_t quality,
                                   bool withAlpha);

// Writes an image buffer as a cursor (CUR) whatever the name's extension, with its
// hot spot at (hotspotX, hotspotY), clamped into the picture (SaveImageFile's
// ".cur" puts it at 0, 0). A 4-byte image keeps its alpha. As SaveImageFile: -1
// on success, 0 on failure, with SaveImageFile's status texts.
IMAGELIB_API int32_t SaveCursorFile(const ImageHeader* image, const char* fileName,
                                    int32_t hotspotX, int32_t hotspotY);

// The size of a picture without decoding it: only as much as the header needs is
// read. Returns 1 with the width, height and channels as stored (1 grey, 2 grey and
// alpha, 3 colour, 4 colour and alpha) for every readable format, 0 otherwise (a
// picture beyond the limits included). Any out-pointer may be null. The status
// message is left alone.
IMAGELIB_API int32_t GetImageFileInfo(const char* fileName, int32_t* width, int32_t* height,
                                      int32_t* channels);
IMAGELIB_API int32_t GetImageMemoryInfo(const void* buffer, int32_t size, int32_t* width,
                                        int32_t* height, int32_t* channels);
// The format of a picture file, as users call it, lower case ("png", "jpeg", "webp",
// ...; a static text), or null when it is not readable. The status message is left alone.
IMAGELIB_API const char* GetImageFileFormat(const char* fileName);

// What a picture file's header says, whatever the picture's size.
typedef struct ImageFileHeader {
    const char* format; /* as GetImageFileFormat names it (static) */
    int32_t width;      /* as stored */
    int32_t height;
    int32_t channels;     /* 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha */
    int32_t withinLimits; /* 1: within the picture limits, so the loaders would decode it */
    int32_t depth;        /* bits per sample as stored: PNG, JPEG, PSD, PNM, HDR (32); else 8 */
    int32_t hasProfile;   /* 1: an ICC colour profile is embedded */
    char profile[208];    /* its description (UTF-8), or for PNG its name; "" for none */
} ImageFileHeader;

// Reads only the header, as GetImageFileInfo does, but holds the picture to no
// limits: a picture too large to decode is described too. Returns 1 with *header
// set, 0 when the file is no readable picture (the header broken or unknown). The
// status message is left alone.
IMAGELIB_API int32_t GetImageFileHeader(const char* fileName, ImageFileHeader* header);

// One format of this build: its name, as GetImageFileFormat gives it, whether the
// loaders read it, and whether SaveImageFile writes it under which extensions.
typedef struct ImageFormatInfo {
    const char* name;       /* lower case: "png", "jpeg", ... */
    int32_t reads;          /* 1: the loaders read it */
    int32_t writes;         /* 1: SaveImageFile writes it */
    const char* extensions; /* those SaveImageFile writes it under: ".jpg .jpeg"; "" */
} ImageFormatInfo;

// Every format this build reads or writes, in the order the readers try them
// (those only written last); `count` (may be null) receives their number. The
// table is static and stays valid; the status message is left alone.
IMAGELIB_API const ImageFormatInfo* GetImageFormats(int32_t* count);

// Every frame of an animated GIF, WebP or APNG, each a whole 32-bit image buffer
// composited as a player shows it; any other readable picture gives one frame.
typedef struct ImageAnimation {
    int32_t frameCount;   /* at least 1 */
    ImageHeader** frames; /* frameCount full, composited 32-bit image buffers */
    int32_t* delays;      /* each frame's delay in milliseconds */
    int32_t loopCount;    /* how often it plays; 0: for ever */
} ImageAnimation;

// Loads an animation from a named file / a block of memory; null on failure. The
// picture limits apply to the sum of all frames. Status texts as the loaders':
// "LoadRGBAAnimationFile() initialized" / "LoadRGBAAnimationMemory() initialized",
// then on failure "LoadRGBAAnimationFile() failed no filename !",
// "LoadRGBAAnimationMemory() failed no buffer=NULL !",
// "LoadRGBAAnimationMemory() failed wrong buffersize !" (below 10 bytes),
// "LoadRGBAAnimationFile() failed out of memory !" (or ...Memory()), or the
// decoder's own text. Release the result with DestroyAnimation.
IMAGELIB_API ImageAnimation* LoadRGBAAnimationFile(const char* fileName);
IMAGELIB_API ImageAnimation* LoadRGBAAnimationMemory(const void* buffer, int32_t size);
// Releases an animation with its frameCount frames; null is ignored. A caller
// that keeps frames of its own takes their pointers and sets frameCount to 0 first
// (each kept frame is then released with DestroyImage).
IMAGELIB_API void DestroyAnimation(ImageAnimation* animation);

// Writes an animation in the format its file name's extension names, case
// insensitive: .gif (a palette of up to 256 colours per frame, from the library's
// own median-cut quantiser; quality 100 keeps the nearest colours, anything else
// dithers with Floyd–Steinberg), .png/.apng (lossless), .webp (lossy at quality 1
// to 99, lossless at 100; 0 or below: 80) and .avif (an image sequence; quality as
// SaveImageFile's). Frames after the first are written as the rectangle that
// changed where the format allows. Every frame must be a 32-bit image buffer of
// the first one's size. Returns -1 on success, 0 on failure, through the atomic
// writer; the status texts: "SaveAnimationFile() initialized" (kept on success),
// "SaveAnimationFile() failed (animation=NULL) !", "... failed (frameCount<1) !",
// "... failed (frames must be 32-bit images) !", "... failed frames of different
// sizes !", "... failed (filename=NULL) !", "... failed unknown file extension !",
// "... failed format not in this build !", "... failed image too large for the
// format !", "SaveAnimationFile() failed out of memory !", "... failed to write file !".
IMAGELIB_API int32_t SaveAnimationFile(const ImageAnimation* animation, const char* fileName,
                                       int32_t quality);

// A picture's text about itself. Read from PNG (tEXt, and iTXt when not
// compressed: "Title", "Author", "Description" (or "Comment"), "Copyright",
// "Creation Time") and GIF (comments: one starting "Title: ", "Author: " and so on
// fills that field, any other the description), WebP, AVIF and JPEG XL (the XMP packet:
// dc:title, dc:creator, dc:description, dc:rights, xmp:CreateDate); UTF-8; a field
// the file lacks is "".
typedef struct ImageText {
    const char* title;
    const char* author;
    const char* description;
    const char* copyright;
    const char* created; /* as the file gives it, e.g. "2026-12-31T23:59:00" */
} ImageText;

// The text of a PNG, GIF, WebP, AVIF or JPEG XL file / buffer: one block holding the strings,
// released with FreeMemory; null for another format, an unreadable file, or no memory.
IMAGELIB_API ImageText* ReadImageTextFile(const char* fileName);
IMAGELIB_API ImageText* ReadImageTextMemory(const void* buffer, int32_t size);
// The text the calling thread's later SaveImageFile and SaveAnimationFile calls
// write into PNG, APNG, GIF, WebP, AVIF and JPEG XL files (iTXt chunks; comments
// "Title: ..."; an XMP packet), copied;
// null clears it. 1, or 0 when memory runs out (the earlier text stays).
IMAGELIB_API int32_t SetImageSaveText(const ImageText* text);

// An animation read one frame at a time, in bounded memory whatever its number of
// frames (a few canvases): GIF, APNG, WebP, AVIF sequences and ANI; any other
// readable picture gives one frame. OpenAnimationMemory's buffer must stay valid
// until CloseAnimation. Null on failure, with the status message saying why
// ("OpenAnimationFile() failed no filename !", "OpenAnimationMemory() failed
// no buffer=NULL !", "... failed wrong buffersize !" (below 10 bytes), "... failed
// out of memory !", or the decoder's own text); the start texts
// "OpenAnimationFile() initialized" / "OpenAnimationMemory() initialized" after a
// success. The canvas is held to the picture limits and the byte budget.
typedef struct ImageAnimationReader ImageAnimationReader;
IMAGELIB_API ImageAnimationReader* OpenAnimationFile(const char* fileName);
IMAGELIB_API ImageAnimationReader* OpenAnimationMemory(const void* buffer, int32_t size);
// The next frame, composited as a player shows it, in a 32-bit image buffer the
// reader owns and reuses (valid until the next call or CloseAnimation; do not
// destroy it), and its delay in milliseconds. Returns 1 with a frame, 0 after the
// last one (the buffer keeps the last frame), -1 on failure (the status message
// says why; the reader then ends).
IMAGELIB_API int32_t ReadAnimationFrame(ImageAnimationReader* reader, ImageHeader** frame,
                                        int32_t* delayMs);
// The canvas size and how often the animation plays (0: for ever). 1, or 0 for a
// null reader. Any out-pointer may be null.
IMAGELIB_API int32_t GetAnimationInfo(ImageAnimationReader* reader, int32_t* width, int32_t* height,
                                      int32_t* loopCount);
// The number of frames the container declares, none of them decoded: a GIF's
// pictures, an APNG's frame controls, a WebP's frames, an AVIF sequence's images,
// an ANI's steps; 1 for a still picture. A damaged file may give fewer frames than
// it declares. 0 for a null reader.
IMAGELIB_API int32_t GetAnimationFrameCount(ImageAnimationReader* reader);
// Releases the reader and its frame buffer; null is ignored.
IMAGELIB_API void CloseAnimation(ImageAnimationReader* reader);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
// C++ linkage: these two take and give std::string.
#include <string>

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the `count` bytes at
// `bytes`. A count of 0 or below, null bytes, or a text too long for memory, gives "".
IMAGELIB_API std::string Base64Encode(const void* bytes, int32_t count);

// Decodes `text` into a new buffer as long as the text, zero-filled past the
// decoded bytes (a valid text of n characters decodes to n / 4 × 3 bytes, less
// one per "="), and stores the text's length (not the decoded count) in `length`.
// Characters outside the alphabet (line breaks too) are not skipped: their group
// of four decodes to other bytes, so pass only well-formed Base64. Null, with `length`
// untouched, for an empty text; null after storing `length` when memory runs
// out. The caller releases the buffer with free (or FreeMemory).
IMAGELIB_API uint8_t* Base64Decode(const std::string& text, int32_t& length);
#endif  // __cplusplus
