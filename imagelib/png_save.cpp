// SavePNGFile and SaveBuffer32PNGFile: check the arguments, copy the pixels into a
// tightly packed staging buffer in PNG sample order, encode it in memory and write
// the file through the checked, atomic file writer.
#include <cstddef>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/core/file_writer.h"
#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/encode/png_encoder.h"
#include "imagelib/status.h"

namespace imagelib {
namespace {

constexpr int32_t kSaved = -1;
constexpr int32_t kFailed = 0;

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

int32_t Fail(const char* text) {
    SetStatus(text);
    return kFailed;
}

struct StagingDeleter {
    void operator()(uint8_t* bytes) const { Release(bytes); }
};
using StagingBuffer = std::unique_ptr<uint8_t, StagingDeleter>;

// The staging size in bytes, or -1 when the image is larger than the encoder takes
// (which also keeps the size from overflowing on any target).
int64_t StagingBytes(int32_t width, int32_t height, int32_t channels) {
    const int64_t filteredRow = int64_t{width} * channels + 1;
    if (filteredRow > kMaxPNGFilteredBytes || height > kMaxPNGFilteredBytes / filteredRow)
        return -1;
    return (filteredRow - 1) * height;
}

// What both savers do once their own checks passed. `stage` fills the staging rows,
// width × channels bytes apart.
template <typename StageRows>
int32_t StageEncodeAndWrite(const char* fileName, int32_t width, int32_t height,
                            int32_t channels, const SaverTexts& texts,
                            const StageRows& stage) {
    if (fileName == nullptr) return Fail(texts.nullFileName);
    const int64_t stagingBytes = StagingBytes(width, height, channels);
    if (stagingBytes < 0) return Fail(texts.outOfMemory);
    StagingBuffer staging(static_cast<uint8_t*>(Allocate(std::size_t(stagingBytes))));
    if (staging == nullptr) return Fail(texts.outOfMemory);
    stage(staging.get(), width * channels);

    const EncodedPNG png = EncodePNG(staging.get(), width, height, channels);
    staging.reset();
    if (png.bytes == nullptr) return Fail(texts.outOfMemory);
    if (!WriteFileAtomically(fileName, png.bytes.get(), png.size))
        return Fail(texts.writeFailed);
    return kSaved;
}

// bpp 1: grey; bpp 2: low byte grey, high byte alpha; bpp 4: B, G, R (, A) to R, G, B (, A).
void StageImageRows(const ImageHeader& image, int32_t channels, uint8_t* dest,
                    int32_t destPitch) {
    const uint8_t* source = ImagePixels(&image);
    switch (channels) {
        case 4:
            CopyBGRAToRGBA(dest, source, destPitch, image.pitch, image.width, image.height);
            break;
        case 3:
            CopyBGRAToRGB(dest, source, destPitch, image.pitch, image.width, image.height);
            break;
        default:
            CopyRows(dest, source, destPitch, image.pitch, image.width * image.bpp,
                     image.height);
            break;
    }
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

int32_t SavePNGFile(const ImageHeader* image, const char* fileName, bool withAlpha) {
    SetStatus(text::kSavePngStart);
    if (image == nullptr) return Fail(text::kSavePngNoImage);
    if (image->hdr != kImageHeaderMark) return Fail(text::kSavePngBadHeader);
    if (image->bpp != 1 && image->bpp != 2 && image->bpp != 4)
        return Fail(text::kSavePngBadBpp);
    if (image->width < 1) return Fail(text::kSavePngBadWidth);
    if (image->height < 1) return Fail(text::kSavePngBadHeight);

    // Only 4-byte pixels consult the flag: 1 and 2 bytes are grey and grey + alpha.
    const int32_t channels = image->bpp == 4 ? (withAlpha ? 4 : 3) : image->bpp;
    return StageEncodeAndWrite(fileName, image->width, image->height, channels,
                               kImageSaverTexts, [&](uint8_t* dest, int32_t destPitch) {
                                   StageImageRows(*image, channels, dest, destPitch);
                               });
}

int32_t SaveBuffer32PNGFile(const char* fileName, const void* pixels, int32_t width,
                            int32_t height, bool withAlpha) {
    SetStatus(text::kSaveBufferStart);
    if (pixels == nullptr) return Fail(text::kSaveBufferNoPixels);
    if (width < 1) return Fail(text::kSaveBufferBadWidth);
    if (height < 1) return Fail(text::kSaveBufferBadHeight);

    // A plain buffer's bytes 0, 1, 2, 3 are already R, G, B, A.
    const int32_t channels = withAlpha ? 4 : 3;
    const auto* source = static_cast<const uint8_t*>(pixels);
    return StageEncodeAndWrite(fileName, width, height, channels, kBufferSaverTexts,
                               [&](uint8_t* dest, int32_t destPitch) {
                                   if (withAlpha)
                                       CopyRows(dest, source, destPitch, width * 4, width * 4,
                                                height);
                                   else
                                       CopyDroppingAlpha(dest, source, destPitch, width * 4,
                                                         width, height);
                               });
}
