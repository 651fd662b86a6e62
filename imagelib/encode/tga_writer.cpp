// SaveTGAFile: a 32-bit image buffer as an uncompressed true-colour TGA file,
// 18-byte header, top-left origin, no footer. The image buffer's B, G, R, A bytes
// are already TGA's order. Written through the checked, atomic file writer.
#include <cstddef>

#include "imagelib/core/file_writer.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/pixel_rows.h"
#include "imagelib/encode/tga_header.h"
#include "imagelib/imagelib.h"

namespace imagelib {
namespace {

bool AppendHeader(FileWriter& file, const PixelRows& image, bool withAlpha) {
    uint8_t header[encode::kTgaHeaderSize];
    encode::FillTgaHeader(header, image.width, image.height, withAlpha);
    return file.Append(header, sizeof header);
}

// Rows top down; the bytes past each row's last pixel are skipped. Packed rows go
// to the file in one write; 24-bit pixels are made in the writer's buffer itself.
bool AppendPixels(FileWriter& file, const PixelRows& image, bool withAlpha) {
    const std::size_t rowBytes = std::size_t(image.width) * (withAlpha ? 4 : 3);
    if (withAlpha && int64_t{image.pitch} == int64_t{image.width} * 4)
        return file.Append(image.pixels, rowBytes * std::size_t(image.height));
    constexpr int32_t kChunkPixels = FileWriter::kBufferSize / 4;
    const uint8_t* row = image.pixels;
    for (int32_t y = 0; y < image.height; ++y, row += image.pitch) {
        if (withAlpha) {
            if (!file.Append(row, rowBytes)) return false;
            continue;
        }
        for (int32_t x = 0; x < image.width; x += kChunkPixels) {
            const int32_t count = image.width - x < kChunkPixels ? image.width - x : kChunkPixels;
            uint8_t* room = file.Reserve(std::size_t(count) * 3);
            if (room == nullptr) return false;
            CopyDroppingAlpha(room, row + std::size_t(x) * 4, 0, 0, count, 1);
        }
    }
    return true;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

bool SaveTGAFile(const ImageHeader* image, const char* fileName, bool withAlpha) {
    if (image == nullptr || fileName == nullptr) return false;
    PixelRows tga;
    void* pixels = nullptr;
    if (GetImageInfo(image, &tga.width, &tga.height, &tga.bpp, &tga.pitch, &pixels, nullptr) != 0)
        return false;
    if (tga.bpp != 4) return false;
    if (tga.width < 1 || tga.width > encode::kTgaMaxSide || tga.height < 1 ||
        tga.height > encode::kTgaMaxSide)
        return false;
    tga.pixels = static_cast<uint8_t*>(pixels);

    FileWriter file(fileName);
    return AppendHeader(file, tga, withAlpha) && AppendPixels(file, tga, withAlpha) &&
           file.Commit();
}
