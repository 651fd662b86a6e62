// SaveTGAFile: a 32-bit image buffer as an uncompressed true-colour TGA file,
// through the TGA encoder, which streams the buffer's rows to the file writer.
#include "imagelib/core/pixel_rows.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/tga_encoder.h"
#include "imagelib/imagelib.h"

using namespace imagelib;

bool SaveTGAFile(const ImageHeader* image, const char* fileName, bool withAlpha) {
    if (image == nullptr || fileName == nullptr) return false;
    PixelRows tga;
    void* pixels = nullptr;
    if (GetImageInfo(image, &tga.width, &tga.height, &tga.bpp, &tga.pitch, &pixels, nullptr) != 0)
        return false;
    const int32_t maxSide = encode::FindEncoderForFile(".tga")->maxSide;
    if (tga.bpp != 4 || tga.width < 1 || tga.width > maxSide || tga.height < 1 ||
        tga.height > maxSide)
        return false;
    tga.pixels = static_cast<uint8_t*>(pixels);
    return encode::WriteTga(fileName, tga, withAlpha);
}
