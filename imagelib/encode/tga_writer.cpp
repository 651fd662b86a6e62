// SaveTGAFile: a 32-bit image buffer as an uncompressed true-colour TGA file,
// 18-byte header, top-left origin, no footer. The image buffer's B, G, R, A bytes
// are already TGA's order. Written through the checked, atomic file writer.
#include <cstddef>
#include <cstring>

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

// The file's pixel bytes made piece by piece (FileWriter::AppendMade): rows top
// down, each pixel's first three bytes or all four, the bytes past each row's last
// pixel skipped. A piece may end within a row, never within a pixel.
class PixelBytes {
public:
    PixelBytes(const PixelRows& image, bool withAlpha)
        : image_(image), pixelBytes_(withAlpha ? 4 : 3) {}

    std::size_t operator()(uint8_t* room, std::size_t size) {
        std::size_t made = 0;
        while (y_ < image_.height && size - made >= pixelBytes_) {
            const std::size_t fit = (size - made) / pixelBytes_;
            const int32_t left = image_.width - x_;
            const int32_t count = std::size_t(left) < fit ? left : int32_t(fit);
            const uint8_t* source = image_.Row(y_) + std::size_t(x_) * 4;
            if (pixelBytes_ == 4)
                std::memcpy(room + made, source, std::size_t(count) * 4);
            else
                CopyDroppingAlpha(room + made, source, 0, 0, count, 1);
            made += std::size_t(count) * pixelBytes_;
            x_ += count;
            if (x_ == image_.width) {
                x_ = 0;
                ++y_;
            }
        }
        return made;
    }

private:
    const PixelRows& image_;
    const std::size_t pixelBytes_;
    int32_t x_ = 0, y_ = 0;
};

// Packed 32-bit rows go to the file in one write; other rows are made in the
// writer's buffer itself.
bool AppendPixels(FileWriter& file, const PixelRows& image, bool withAlpha) {
    const std::size_t bytes =
        std::size_t(image.width) * std::size_t(image.height) * (withAlpha ? 4 : 3);
    if (withAlpha && int64_t{image.pitch} == int64_t{image.width} * 4)
        return file.Append(image.pixels, bytes);
    PixelBytes made(image, withAlpha);
    return file.AppendMade(bytes, made);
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
