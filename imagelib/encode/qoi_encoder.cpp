// QOI through the format's reference code (lossless; quality is ignored).
#include "imagelib/core/allocator.h"
#include "imagelib/encode/image_encoder.h"

// The reference code is compiled once, by the QOI reader, under the library's own
// names and with the library's allocator.
#define qoi_encode imagelib_qoi_encode
#define qoi_decode imagelib_qoi_decode
#include <qoi.h>

namespace imagelib::encode {
namespace {

constexpr uint64_t kQoiPixelsMax = 400000000;  // qoi.h's QOI_PIXELS_MAX

void ReleaseBlock(void* block) {
    Release(block);
}

EncodeResult EncodeQoiFile(const StagedPixels& pixels) {
    const qoi_desc description{static_cast<unsigned int>(pixels.width),
                               static_cast<unsigned int>(pixels.height),
                               static_cast<unsigned char>(pixels.channels), QOI_SRGB};
    int size = 0;
    void* qoi = qoi_encode(pixels.rows, &description, &size);
    if (qoi == nullptr) return Failed(EncodeStatus::OutOfMemory);
    return Encoded(EncodedBytes(qoi, std::size_t(size), ReleaseBlock));
}

}  // namespace

// The pixel bound is checked before the rows are pulled into a block.
EncodeStatus EncodeQoi(const RowSource& rows, int32_t, ByteSink& sink) {
    if (uint64_t(rows.Width()) * uint64_t(rows.Height()) >= kQoiPixelsMax)
        return EncodeStatus::TooLarge;
    return EncodeWhole(rows, sink, EncodeQoiFile);
}

}  // namespace imagelib::encode
