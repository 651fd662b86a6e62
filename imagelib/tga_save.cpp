// SaveTGAFile: a 32-bit image buffer as an uncompressed true-colour TGA file,
// through the TGA encoder and the one save path (save_file.h). It needs no heap
// beyond the file writer's buffer: the rows go from the image to the writer.
#include "imagelib/core/pixel_rows.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/imagelib.h"
#include "imagelib/save_file.h"

using namespace imagelib;

bool SaveTGAFile(const ImageHeader* image, const char* fileName, bool withAlpha) {
    if (image == nullptr || fileName == nullptr) return false;
    PixelRows tga;
    void* pixels = nullptr;
    if (GetImageInfo(image, &tga.width, &tga.height, &tga.bpp, &tga.pitch, &pixels, nullptr) != 0)
        return false;
    const encode::ImageEncoder& encoder = *encode::FindEncoderForFile(".tga");
    if (tga.bpp != 4 || tga.width < 1 || tga.width > encoder.maxSide || tga.height < 1 ||
        tga.height > encoder.maxSide)
        return false;
    tga.pixels = static_cast<uint8_t*>(pixels);
    const encode::RowSource rows(tga, encode::PixelLayout::Bgra, withAlpha ? 4 : 3);
    return SaveFile(fileName, nullptr, [&](encode::ByteSink& sink) {
               return encoder.encode(rows, 0, sink);
           }) == SaveOutcome::Saved;
}
