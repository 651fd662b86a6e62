// SaveImageFile: any image buffer into the format its file name's extension names.
// The pixels are staged as packed R, G, B (, A) rows, encoded in memory by the
// format's encoder and written through the checked, atomic file writer.
#include <cstddef>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/core/file_writer.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/encode/icon_encoder.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/picture_text_writer.h"
#include "imagelib/imagelib.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

struct StagingDeleter {
    void operator()(uint8_t* bytes) const { Release(bytes); }
};
using Staging = std::unique_ptr<uint8_t, StagingDeleter>;

// 4-byte pixels keep alpha when asked and the format stores it; 5-6-5 and grey
// pixels are written as their colours.
int32_t StagedChannels(const ImageHeader& image, bool withAlpha,
                       const encode::ImageEncoder& encoder) {
    return image.bpp == 4 && withAlpha && encoder.storesAlpha ? 4 : 3;
}

void Stage(const ImageHeader& image, int32_t channels, uint8_t* dest) {
    const uint8_t* source = ImagePixels(&image);
    const int32_t destPitch = image.width * channels;
    if (image.bpp == 4 && channels == 4)
        CopyBGRAToRGBA(dest, source, destPitch, image.pitch, image.width, image.height);
    else if (image.bpp == 4)
        CopyBGRAToRGB(dest, source, destPitch, image.pitch, image.width, image.height);
    else if (image.bpp == 2)
        CopyRGB565ToRGB(dest, source, destPitch, image.pitch, image.width, image.height);
    else
        CopyGreyToRGB(dest, source, destPitch, image.pitch, image.width, image.height);
}

const char* CheckImage(const ImageHeader* image) {
    if (image == nullptr) return text::kSaveImageNoImage;
    if (image->hdr != kImageHeaderMark) return text::kSaveImageBadMark;
    if (image->bpp != 1 && image->bpp != 2 && image->bpp != 4) return text::kSaveImageBadBpp;
    if (image->width < 1) return text::kSaveImageBadWidth;
    if (image->height < 1) return text::kSaveImageBadHeight;
    return nullptr;
}

const char* CheckTarget(const ImageHeader& image, const char* fileName,
                        const encode::ImageEncoder*& encoder) {
    if (fileName == nullptr) return text::kSaveImageNoName;
    encoder = encode::FindEncoderForFile(fileName);
    if (encoder == nullptr) return text::kSaveImageUnknownExtension;
    if (encoder->encode == nullptr) return text::kSaveImageNotInBuild;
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

// Stages the checked image, has `encode` make the file and writes it.
template <typename Encode>
int32_t Save(const ImageHeader* image, const char* fileName, int32_t channels, const char* format,
             Encode encode) {
    const uint64_t stagingBytes =
        uint64_t(image->width) * uint64_t(image->height) * uint64_t(channels);
    if (stagingBytes > SIZE_MAX / 2) return SaveFailed(text::kSaveImageOutOfMemory);
    Staging staging(static_cast<uint8_t*>(Allocate(std::size_t(stagingBytes))));
    if (!staging) return SaveFailed(text::kSaveImageOutOfMemory);
    Stage(*image, channels, staging.get());

    const encode::StagedPixels pixels{staging.get(), image->width, image->height, channels};
    encode::EncodeResult encoded = encode(pixels);
    staging.reset();
    if (encoded.status == encode::EncodeStatus::TooLarge)
        return SaveFailed(text::kSaveImageTooLarge);
    if (encoded.status != encode::EncodeStatus::Encoded)
        return SaveFailed(text::kSaveImageOutOfMemory);
    const encode::EncodedBytes bytes =
        encode::WithText(format, std::move(encoded.bytes), encode::ThreadSaveText());
    if (!bytes) return SaveFailed(text::kSaveImageOutOfMemory);
    if (!WriteFileAtomically(fileName, bytes.Data(), bytes.Size()))
        return SaveFailed(text::kSaveImageWriteFailed);
    return kSaved;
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
    return Save(
        image, fileName, StagedChannels(*image, withAlpha, *encoder), encoder->name,
        [&](const encode::StagedPixels& pixels) { return encoder->encode(pixels, quality); });
}

int32_t SaveCursorFile(const ImageHeader* image, const char* fileName, int32_t hotspotX,
                       int32_t hotspotY) {
    SetStatus(imagelib::text::kSaveImageStart);
    if (const char* refusal = CheckImage(image)) return SaveFailed(refusal);
    if (fileName == nullptr) return SaveFailed(text::kSaveImageNoName);
    if (image->width > 65535 || image->height > 65535) return SaveFailed(text::kSaveImageTooLarge);
    return Save(image, fileName, image->bpp == 4 ? 4 : 3, "cur",
                [&](const encode::StagedPixels& pixels) {
                    return encode::EncodeIcon(pixels, 2, hotspotX, hotspotY);
                });
}
