// SavePNGFile and SaveBuffer32PNGFile: check the arguments and have the PNG
// encoder read the rows, in PNG sample order, as it needs them; the file goes
// through the one save path (save_file.h).
#include "imagelib/core/pixel_rows.h"
#include "imagelib/core/texts.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/imagelib.h"
#include "imagelib/save_file.h"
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

// What both savers do once their own checks passed. These calls add no save text.
int32_t EncodeAndWrite(const char* fileName, const encode::RowSource& rows,
                       const SaverTexts& texts) {
    if (fileName == nullptr) return SaveFailed(texts.nullFileName);
    // The save table's PNG encoder at its default effort.
    const encode::ImageEncoder& png = *encode::FindEncoderForFile(".png");
    const auto encode = [&](encode::ByteSink& sink) { return png.encode(rows, 0, sink); };
    // These calls give a picture too large for the encoder as out of memory.
    return SaveCallResult(SaveFile(fileName, nullptr, encode),
                          {texts.outOfMemory, texts.outOfMemory, texts.writeFailed});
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
    const encode::PixelLayout layout = image->bpp == 4   ? encode::PixelLayout::Bgra
                                       : image->bpp == 2 ? encode::PixelLayout::GreyAlpha
                                                         : encode::PixelLayout::Grey;
    const int32_t channels = image->bpp == 4 ? (withAlpha ? 4 : 3) : image->bpp;
    return EncodeAndWrite(fileName, encode::RowSource(RowsOf(*image), layout, channels),
                          kImageSaverTexts);
}

int32_t SaveBuffer32PNGFile(const char* fileName, const void* pixels, int32_t width, int32_t height,
                            bool withAlpha) {
    SetStatus(text::kSaveBufferStart);
    if (pixels == nullptr) return SaveFailed(text::kSaveBufferNoPixels);
    if (width < 1) return SaveFailed(text::kSaveBufferBadWidth);
    if (height < 1) return SaveFailed(text::kSaveBufferBadHeight);

    // A plain buffer's bytes 0, 1, 2, 3 are already R, G, B, A. Its rows are read
    // only once the size has been accepted, so the pitch fits.
    const PixelRows rows{static_cast<uint8_t*>(const_cast<void*>(pixels)), width, height,
                         int32_t(int64_t{width} * 4 <= INT32_MAX ? width * 4 : 0), 4};
    return EncodeAndWrite(fileName,
                          encode::RowSource(rows, encode::PixelLayout::Rgba, withAlpha ? 4 : 3),
                          kBufferSaverTexts);
}
