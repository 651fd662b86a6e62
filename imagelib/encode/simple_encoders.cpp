// The encoder table's PNG row (through the PNG encoder) and BMP; TGA is
// tga_encoder.cpp's.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/png_encoder.h"

namespace imagelib::encode {
namespace {

void ReleaseBlock(void* block) {
    Release(block);
}
void ReleasePng(void* bytes) {
    ReleaseEncodedPNG(static_cast<uint8_t*>(bytes));
}

void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// quality's tens digit is the effort, 0 (0-9: fastest) to 9 (90-100: smallest);
// 0 or below: the default.
int32_t PngEffort(int32_t quality) {
    return quality <= 0 ? kPNGDefaultEffort : std::min(quality / 10, int32_t{9});
}

EncodeResult EncodePng(const StagedPixels& pixels, int32_t quality) {
    if (!FitsThePNGEncoder(pixels.width, pixels.height, pixels.channels))
        return Failed(EncodeStatus::TooLarge);
    EncodedPNG png =
        EncodePNG(pixels.rows, pixels.width, pixels.height, pixels.channels, PngEffort(quality));
    const std::size_t size = png.size;
    return Encoded(EncodedBytes(png.bytes.release(), size, ReleasePng));
}

// 24 bits: a 40-byte header, BI_RGB. 32 bits: a 108-byte header with BI_BITFIELDS
// masks for B, G, R, A, which every reader of alpha in BMP understands. Rows bottom
// up, each padded to 4 bytes.
EncodeResult EncodeBmp(const StagedPixels& pixels, int32_t) {
    constexpr uint32_t kFileHeader = 14, kInfoHeader = 40, kV4Header = 108;
    constexpr uint32_t kRgb = 0, kBitfields = 3;
    const bool alpha = pixels.channels == 4;
    const uint32_t infoSize = alpha ? kV4Header : kInfoHeader;
    const uint64_t rowBytes = (uint64_t(pixels.width) * pixels.channels + 3) & ~uint64_t{3};
    const uint64_t dataSize = rowBytes * uint64_t(pixels.height);
    const uint64_t size = kFileHeader + infoSize + dataSize;
    if (size > UINT32_MAX) return Failed(EncodeStatus::TooLarge);
    auto* file = static_cast<uint8_t*>(AllocateZeroed(1, std::size_t(size)));
    if (file == nullptr) return Failed(EncodeStatus::OutOfMemory);
    EncodedBytes bytes(file, std::size_t(size), ReleaseBlock);

    file[0] = 'B';
    file[1] = 'M';
    PutLittleEndian(file + 2, uint32_t(size), 4);
    PutLittleEndian(file + 10, kFileHeader + infoSize, 4);
    uint8_t* info = file + kFileHeader;
    PutLittleEndian(info, infoSize, 4);
    PutLittleEndian(info + 4, uint32_t(pixels.width), 4);
    PutLittleEndian(info + 8, uint32_t(pixels.height), 4);
    PutLittleEndian(info + 12, 1, 2);
    PutLittleEndian(info + 14, uint32_t(pixels.channels * 8), 2);
    PutLittleEndian(info + 16, alpha ? kBitfields : kRgb, 4);
    PutLittleEndian(info + 20, uint32_t(dataSize), 4);
    PutLittleEndian(info + 24, 2835, 4);  // 72 dots per inch
    PutLittleEndian(info + 28, 2835, 4);
    if (alpha) {
        PutLittleEndian(info + 40, 0x00FF0000u, 4);
        PutLittleEndian(info + 44, 0x0000FF00u, 4);
        PutLittleEndian(info + 48, 0x000000FFu, 4);
        PutLittleEndian(info + 52, 0xFF000000u, 4);
        std::memcpy(info + 56, "BGRs", 4);  // LCS_sRGB, stored little-endian
    }
    uint8_t* rows = file + kFileHeader + infoSize;
    const std::size_t sourceRow = std::size_t(pixels.width) * pixels.channels;
    for (int32_t y = 0; y < pixels.height; ++y)
        CopySwappingRedBlue(rows + std::size_t(pixels.height - 1 - y) * rowBytes,
                            pixels.rows + std::size_t(y) * sourceRow, pixels.width,
                            pixels.channels);
    return Encoded(std::move(bytes));
}

}  // namespace imagelib::encode
