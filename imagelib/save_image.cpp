// SaveImageFile: any image buffer into the format its file name's extension names.
// The format's encoder reads the rows as R, G, B (, A) and writes the file through
// the one save path (save_file.h).
#include <cstddef>
#include <cstring>

#include "imagelib/core/pixel_rows.h"
#include "imagelib/core/texts.h"
#include "imagelib/encode/icon_encoder.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/imagelib.h"
#include "imagelib/save_file.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

// 4-byte pixels keep alpha when asked and the format stores it; 5-6-5 and grey
// pixels are written as their colours.
encode::RowSource ImageRows(const ImageHeader& image, bool withAlpha, bool storesAlpha) {
    if (image.bpp == 4)
        return {RowsOf(image), encode::PixelLayout::Bgra, withAlpha && storesAlpha ? 4 : 3};
    return {RowsOf(image), image.bpp == 2 ? encode::PixelLayout::Rgb565 : encode::PixelLayout::Grey,
            3};
}

// Returns the text of the first check that fails, or null when the image can be used. The null
// test must stay first, since the others read the header.
const char* CheckImage(const ImageHeader* image) {
    if (image == nullptr) return text::kSaveImageNoImage;
    if (image->hdr != kImageHeaderMark) return text::kSaveImageBadMark;
    if (image->bpp != 1 && image->bpp != 2 && image->bpp != 4) return text::kSaveImageBadBpp;
    if (image->width < 1) return text::kSaveImageBadWidth;
    if (image->height < 1) return text::kSaveImageBadHeight;
    return nullptr;
}

// Returns a refusal text or null, like CheckImage; only after null may the caller use encoder and
// call its encode function.
const char* CheckTarget(const ImageHeader& image, const char* fileName,
                        const encode::ImageEncoder*& encoder) {
    if (fileName == nullptr) return text::kSaveImageNoName;
    encoder = encode::FindEncoderForFile(fileName);
    if (encoder == nullptr) return text::kSaveImageUnknownExtension;
    if (encoder->encode == nullptr) return text::kSaveImageNotInBuild;
    // The limit is inclusive: a side equal to maxSide passes.
    if (image.width > encoder->maxSide || image.height > encoder->maxSide)
        return text::kSaveImageTooLarge;
    return nullptr;
}

bool EndsWithCur(const char* fileName) {
    const std::size_t length = std::strlen(fileName);
    if (length < 4) return false;
    const char* tail = fileName + length - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'c' && (tail[2] | 0x20) == 'u' &&
           (tail[3] | 0x20) == 'r';
}

// Has `encode(rows, sink)` write the checked image's file.
template <typename Encode>
int32_t Save(const encode::RowSource& rows, const char* fileName, const char* format,
             Encode encode) {
    return SaveCallResult(
        SaveFile(fileName, format, [&](encode::ByteSink& sink) { return encode(rows, sink); }),
        {text::kSaveImageTooLarge, text::kSaveImageOutOfMemory, text::kSaveImageWriteFailed});
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

int32_t SaveImageFile(const ImageHeader* image, const char* fileName, int32_t quality,
                      bool withAlpha) {
    SetStatus(imagelib::text::kSaveImageStart);
    if (const char* refusal = CheckImage(image)) return SaveFailed(refusal);
    const encode::ImageEncoder* encoder = nullptr;
    if (const char* refusal = CheckTarget(*image, fileName, encoder)) return SaveFailed(refusal);
    // The icon row writes ".cur" as a cursor, its hot spot at the top left.
    if (EndsWithCur(fileName)) return SaveCursorFile(image, fileName, 0, 0);
    return Save(ImageRows(*image, withAlpha, encoder->storesAlpha), fileName, encoder->name,
                [&](const encode::RowSource& rows, encode::ByteSink& sink) {
                    return encoder->encode(rows, quality, sink);
                });
}

int32_t SaveCursorFile(const ImageHeader* image, const char* fileName, int32_t hotspotX,
                       int32_t hotspotY) {
    SetStatus(imagelib::text::kSaveImageStart);
    if (const char* refusal = CheckImage(image)) return SaveFailed(refusal);
    if (fileName == nullptr) return SaveFailed(text::kSaveImageNoName);
    const int32_t maxSide = encode::FindEncoderForFile(".cur")->maxSide;
    if (image->width > maxSide || image->height > maxSide)
        return SaveFailed(text::kSaveImageTooLarge);
    return Save(ImageRows(*image, true, true), fileName, "cur",
                [&](const encode::RowSource& rows, encode::ByteSink& sink) {
                    return encode::EncodeIcon(rows, 2, hotspotX, hotspotY, sink);
                });
}
