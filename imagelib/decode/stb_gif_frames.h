#pragma once
// Every frame of a GIF through stb_image's decoder, composited, one at a time.
#include <cstdint>

namespace imagelib::decode {

enum class GifFramesStatus { Done, Refused, Declined };
struct GifFramesResult {
    GifFramesStatus status;
    const char* text;  // static; set when Refused
};

// Called with each composited canvas: width × height R, G, B, A pixels, packed,
// and the frame's delay in milliseconds. Returning false stops the walk (Declined).
using GifFrameCallback = bool (*)(void* context, const uint8_t* rgba, int width, int height,
                                  int delayMs);

GifFramesResult ForEachStbGifFrame(const uint8_t* bytes, int size, GifFrameCallback frame,
                                   void* context);

}  // namespace imagelib::decode
