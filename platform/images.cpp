// CreateImage, GetImageInfo and DestroyImage: the facility's image buffers.
#include <cstring>

#include "imagelib/core/byte_order.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/pixel_convert.h"
#include "platform/blit.h"
#include "platform/graphics.h"
#include "platform/images.h"
#include "platform/result.h"
#include "platform/screen.h"

namespace platform {
namespace {
// Bytes per pixel for a requested depth: (depth + 7) / 8 when that is 1, 2 or
// 4, else 0. A depth ≤ 0 takes the open screen's pixel size, so that the
// default image can always be drawn on the screen (a 24-bit screen has 4).
int32_t ImageBytesPerPixel(int32_t depth, const Screen& screen) {
    if (depth <= 0) return screen.bpp;
    const int64_t bytes = (int64_t{depth} + 7) / 8;
    return bytes == 1 || bytes == 2 || bytes == 4 ? static_cast<int32_t>(bytes) : 0;
}

// The stored pixel value: 32 bits as given, 0xRRGGBB packed to 5-6-5, or the low byte.
uint32_t FillValue(uint32_t color, int32_t bpp) {
    if (bpp == 4) return color;
    if (bpp == 2)
        return imagelib::PackRGB565(static_cast<uint8_t>(color >> 16),
                                    static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color));
    return color & 0xFF;
}

uint32_t MaskValue(int32_t bpp) {
    return bpp == 4 ? kMask32 : bpp == 2 ? kMask16 : kMask8;
}

template <typename Pixel>
void FillPixels(uint8_t* pixels, int64_t bytes, Pixel value) {
    for (int64_t offset = 0; offset < bytes; offset += static_cast<int64_t>(sizeof(Pixel)))
        std::memcpy(pixels + offset, &value, sizeof(Pixel));
}

// Every byte of every row, the spare bytes at the row ends included (the pitch
// is a multiple of 16, so whole pixels fill it).
void FillImage(ImageHeader* image, uint32_t value) {
    const int64_t bytes = int64_t{image->height} * image->pitch;
    uint8_t* pixels = imagelib::ImagePixels(image);
    if (image->bpp == 4)  // 0xAARRGGBB as the bytes blue, green, red, alpha
        FillPixels(pixels, bytes, imagelib::NativeWordOfLe32(value));
    else if (image->bpp == 2)  // 5-6-5 words are native
        FillPixels(pixels, bytes, static_cast<uint16_t>(value));
    else
        std::memset(pixels, static_cast<int>(value), static_cast<std::size_t>(bytes));
}

template <typename T>
void Store(T* out, T value) {
    if (out != nullptr) *out = value;
}
}  // namespace
}  // namespace platform

namespace platform {
namespace {
ImageHeader* UnfilledImage(int32_t width, int32_t height, int32_t depth) {
    const Screen* screen = CurrentScreen();
    if (screen == nullptr || width < 1 || height < 1) return nullptr;
    const int32_t bpp = ImageBytesPerPixel(depth, *screen);
    if (bpp == 0) return nullptr;
    ImageHeader* image = imagelib::AllocateImageBlock(width, height, bpp);
    if (image == nullptr) return nullptr;
    std::memset(reinterpret_cast<uint8_t*>(image) + 24, 0, 8);
    return image;
}
}  // namespace

ImageHeader* CreateImageToOverwrite(int32_t width, int32_t height, int32_t depth) {
    ImageHeader* image = UnfilledImage(width, height, depth);
    if (image == nullptr) return nullptr;
    const std::size_t used = std::size_t(width) * std::size_t(image->bpp);
    uint8_t* row = imagelib::ImagePixels(image);
    for (int32_t y = 0; y < height; ++y, row += image->pitch)
        std::memset(row + used, 0, std::size_t(image->pitch) - used);
    return image;
}
}  // namespace platform

extern "C" ImageHeader* CreateImage(int32_t width, int32_t height, uint32_t color, int32_t depth,
                                    int32_t flags) {
    ImageHeader* image = platform::UnfilledImage(width, height, depth);
    if (image == nullptr) return nullptr;
    const int32_t bpp = image->bpp;
    platform::FillImage(image,
                        flags < 0 ? platform::MaskValue(bpp) : platform::FillValue(color, bpp));
    return image;
}

extern "C" int32_t GetImageInfo(const ImageHeader* image, int32_t* width, int32_t* height,
                                int32_t* bpp, int32_t* pitch, void** pixels, int32_t* size) {
    using platform::Store;
    const bool valid = image != nullptr && image->hdr != 0;
    Store(width, valid ? image->width : -1);
    Store(height, valid ? image->height : -1);
    Store(bpp, valid ? image->bpp : -1);
    Store(pitch, valid ? image->pitch : -1);
    // Computed wide: a foreign header's numbers must not overflow here.
    const int64_t bytes = valid ? int64_t{image->height} * image->pitch + 32 : -1;
    Store(size, static_cast<int32_t>(bytes));
    Store(pixels, valid ? const_cast<void*>(static_cast<const void*>(imagelib::ImagePixels(image)))
                        : nullptr);
    return platform::Code(valid ? platform::Result::Ok : platform::Result::BadArgument);
}

extern "C" void DestroyImage(ImageHeader* image) {
    imagelib::ReleaseImageBlock(image);
}
