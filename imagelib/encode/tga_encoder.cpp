// The TGA encoder: uncompressed true colour, an 18-byte header, top-left origin,
// no footer. WriteTga streams 32-bit B, G, R, A rows (already TGA's order) through
// the checked, atomic file writer with no copy of the picture; EncodeTga (the
// encoder table's row) writes staged R, G, B (, A) rows into memory.
#include <cstddef>
#include <cstring>

#include "imagelib/core/allocator.h"
#include "imagelib/core/file_writer.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/pixel_rows.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/tga_encoder.h"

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

bool encode::WriteTga(const char* fileName, const PixelRows& image, bool withAlpha) {
    FileWriter file(fileName);
    return AppendHeader(file, image, withAlpha) && AppendPixels(file, image, withAlpha) &&
           file.Commit();
}

namespace encode {
namespace {
void ReleaseBlock(void* block) {
    Release(block);
}
}  // namespace

EncodeResult EncodeTga(const StagedPixels& pixels, int32_t) {
    const std::size_t rowBytes = std::size_t(pixels.width) * pixels.channels;
    const std::size_t size = kTgaHeaderSize + rowBytes * std::size_t(pixels.height);
    auto* file = static_cast<uint8_t*>(Allocate(size));
    if (file == nullptr) return Failed(EncodeStatus::OutOfMemory);
    EncodedBytes bytes(file, size, ReleaseBlock);
    FillTgaHeader(file, pixels.width, pixels.height, pixels.channels == 4);
    CopySwappingRedBlue(file + kTgaHeaderSize, pixels.rows, pixels.width * pixels.height,
                        pixels.channels);
    return Encoded(std::move(bytes));
}

}  // namespace encode
}  // namespace imagelib
