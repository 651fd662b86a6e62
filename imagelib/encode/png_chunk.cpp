/*
 * Frames PNG chunks, either in place around data already in a buffer or appended to an output,
 * with one CRC helper that needs type and data side by side.
 */
#include "imagelib/encode/png_chunk.h"

#include <cstring>

#include "imagelib/core/byte_order.h"
#include "imagelib/core/crc32.h"

namespace imagelib::encode {
namespace {

uint32_t TypeAndDataCrc(const uint8_t* type, std::size_t length) {
    return Crc32End(Crc32Add(Crc32Begin(), type, 4 + length));
}

}  // namespace

uint8_t* FramePngChunk(uint8_t* chunk, const char* type, uint32_t length) {
    StoreBe32(chunk, length);
    std::memcpy(chunk + 4, type, 4);
    uint8_t* end = chunk + 8 + std::size_t(length);
    StoreBe32(end, TypeAndDataCrc(chunk + 4, length));
    return end + 4;
}

// `length` must equal the bytes put before End, which does not compare them.
void PngChunkWriter::Begin(const char* type, uint32_t length) {
    out_.PutBe32(length);
    // Taken after the length field, which the CRC leaves out.
    start_ = out_.Size();
    out_.Put(type, 4);
}

void PngChunkWriter::End() {
    // The 4 is the type, which the helper adds back.
    if (!out_.Failed()) out_.PutBe32(TypeAndDataCrc(out_.At(start_), out_.Size() - start_ - 4));
}

}  // namespace imagelib::encode
