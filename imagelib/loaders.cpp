// LoadRGBAFile, LoadRGBAMemory, FreeMemory.
#include "imagelib/imagelib.h"

#include "imagelib/allocator.h"
#include "imagelib/decoder.h"
#include "imagelib/pixel_convert.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

// Lays the decoded picture into a new 32-bit image buffer, swapping to B, G, R, A.
ImageHeader* ToImageBuffer(const DecodedPicture& picture, const char* outOfMemoryText) {
    ImageHeader* image = AllocateImageBlock(picture.Width(), picture.Height(), 4);
    if (image == nullptr) {
        SetStatus(outOfMemoryText);
        return nullptr;
    }
    CopyRGBAToBGRA(ImagePixels(image), picture.Pixels(), image->pitch,
                   picture.Width() * 4, picture.Width(), picture.Height());
    return image;
}

ImageHeader* Finish(const DecodedPicture& picture, const char* outOfMemoryText) {
    if (!picture) {
        SetStatus(DecoderFailureText());
        return nullptr;
    }
    return ToImageBuffer(picture, outOfMemoryText);
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

ImageHeader* LoadRGBAFile(const char* fileName) {
    SetStatus("LoadRGBAFile() initialized");
    if (fileName == nullptr) {
        SetStatus("LoadRGBAFile() failed no filename !");
        return nullptr;
    }
    return Finish(DecodeFile(fileName), "LoadRGBAFile()failed out of memory !");
}

ImageHeader* LoadRGBAMemory(const void* buffer, int32_t size) {
    SetStatus("LoadRGBAMemory() initialized");
    if (buffer == nullptr) {
        SetStatus("LoadRGBAMemory() failed no buffer=NULL !");
        return nullptr;
    }
    if (size < 10) {
        SetStatus("LoadRGBAMemory() failed wrong buffersize !");
        return nullptr;
    }
    return Finish(DecodeMemory(static_cast<const uint8_t*>(buffer), size),
                  "LoadRGBAMemory() failed out of memory !");
}

void FreeMemory(void* block) { Release(block); }
