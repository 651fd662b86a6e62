// SavePNGFile and SaveBuffer32PNGFile: check the arguments, encode in memory from
// rows handed to the encoder in PNG sample order as it asks for them, and write the
// file through the checked, atomic file writer.
#include <cstddef>

#include "imagelib/core/file_writer.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/encode/png_encoder.h"
#include "imagelib/imagelib.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

struct SaverTexts {
    const char* nullFileName;
    const char* outOfMemory;
    const char* writeFailed;
};

constexpr SaverTexts kImageSaverTexts{
    text::kSavePngNoName,
    text::kSavePngOutOfMemory,
    text::kSavePngWriteFailed,
};
constexpr SaverTexts kBufferSaverTexts{
    text::kSaveBufferNoName,
    text::kSaveBufferOutOfMemory,
    text::kSaveBufferWriteFailed,
};

template <typename StageRows>
void StageThunk(const void* context, int32_t first, int32_t count, uint8_t* dest) {
    (*static_cast<const StageRows*>(context))(first, count, dest);
}

// What both savers do once their own checks passed. The encoder asks for the rows
// in PNG sample order as it goes: `stage(first, count, dest, destPitch)` writes
// `count` rows from `first` on, width × channels bytes apart.
template <typename StageRows>
int32_t StageEncodeAndWrite(const char* fileName, int32_t width, int32_t height, int32_t channels,
                            const SaverTexts& texts, const StageRows& stage) {
    if (fileName == nullptr) return SaveFailed(texts.nullFileName);
    if (!FitsThePNGEncoder(width, height, channels)) return SaveFailed(texts.outOfMemory);
    const auto packed = [&](int32_t first, int32_t count, uint8_t* dest) {
        stage(first, count, dest, width * channels);
    };
    const PNGRowSource rows{StageThunk<decltype(packed)>, &packed};
    const EncodedPNG png = EncodePNG(rows, width, height, channels);
    if (png.bytes == nullptr) return SaveFailed(texts.outOfMemory);
    if (!WriteFileAtomically(fileName, png.bytes.get(), png.size))
        return SaveFailed(texts.writeFailed);
    return kSaved;
}

// Rows [first, first + count) of the image. bpp 1: grey; bpp 2: low byte grey, high
// byte alpha; bpp 4: B, G, R (, A) to R, G, B (, A).
void StageImageRows(const ImageHeader& image, int32_t channels, int32_t first, int32_t count,
                    uint8_t* dest, int32_t destPitch) {
    const uint8_t* source = ImagePixels(&image) + std::size_t(first) * std::size_t(image.pitch);
    switch (channels) {
        case 4: CopyBGRAToRGBA(dest, source, destPitch, image.pitch, image.width, count); break;
        case 3: CopyBGRAToRGB(dest, source, destPitch, image.pitch, image.width, count); break;
        default:
            CopyRows(dest, source, destPitch, image.pitch, image.width * image.bpp, count);
            break;
    }
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

int32_t SavePNGFile(const ImageHeader* image, const char* fileName, bool withAlpha) {
    SetStatus(text::kSavePngStart);
    if (image == nullptr) return SaveFailed(text::kSavePngNoImage);
    if (image->hdr != kImageHeaderMark) return SaveFailed(text::kSavePngBadHeader);
    if (image->bpp != 1 && image->bpp != 2 && image->bpp != 4)
        return SaveFailed(text::kSavePngBadBpp);
    if (image->width < 1) return SaveFailed(text::kSavePngBadWidth);
    if (image->height < 1) return SaveFailed(text::kSavePngBadHeight);

    // Only 4-byte pixels consult the flag: 1 and 2 bytes are grey and grey + alpha.
    const int32_t channels = image->bpp == 4 ? (withAlpha ? 4 : 3) : image->bpp;
    return StageEncodeAndWrite(fileName, image->width, image->height, channels, kImageSaverTexts,
                               [&](int32_t first, int32_t count, uint8_t* dest, int32_t destPitch) {
                                   StageImageRows(*image, channels, first, count, dest, destPitch);
                               });
}

int32_t SaveBuffer32PNGFile(const char* fileName, const void* pixels, int32_t width, int32_t height,
                            bool withAlpha) {
    SetStatus(text::kSaveBufferStart);
    if (pixels == nullptr) return SaveFailed(text::kSaveBufferNoPixels);
    if (width < 1) return SaveFailed(text::kSaveBufferBadWidth);
    if (height < 1) return SaveFailed(text::kSaveBufferBadHeight);

    // A plain buffer's bytes 0, 1, 2, 3 are already R, G, B, A.
    const int32_t channels = withAlpha ? 4 : 3;
    const auto* pixelBytes = static_cast<const uint8_t*>(pixels);
    return StageEncodeAndWrite(
        fileName, width, height, channels, kBufferSaverTexts,
        [&](int32_t first, int32_t count, uint8_t* dest, int32_t destPitch) {
            // Rows are staged only once the size has been accepted, so the pitch fits.
            const int32_t pitch = width * 4;
            const uint8_t* source = pixelBytes + std::size_t(first) * std::size_t(pitch);
            if (withAlpha)
                CopyRows(dest, source, destPitch, pitch, pitch, count);
            else
                CopyDroppingAlpha(dest, source, destPitch, pitch, width, count);
        });
}
