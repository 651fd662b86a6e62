#pragma once
// stb_image_write's PNG encoder (stb_image_write.cpp), for the builds whose PNG
// writer has no zlib: PNG into memory only, no file functions, no exported
// symbols. Its blocks are the PNG encoder's tracked blocks (png_encoder.cpp),
// since stb's growing arrays do not survive a refused allocation: a refusal
// throws out of stb, and the encoder then releases every block still live.
#include <cstddef>

#define IMAGELIB_PNG_BY_STB (!(IMAGELIB_FAST_CODECS && IMAGELIB_WITH_ZLIB))

#if IMAGELIB_PNG_BY_STB
namespace imagelib::stb {

void* EncoderAllocate(std::size_t bytes);
void* EncoderReallocate(void* block, std::size_t bytes);
void EncoderRelease(void* block);
[[noreturn]] void EncoderOutOfMemory();

// The picture's rows one after another, `channels` bytes a pixel.
unsigned char* WritePngToMemory(const unsigned char* pixels, int width, int height, int channels,
                                int* outLength);

}  // namespace imagelib::stb
#endif
