#pragma once
// PNG chunks: a length, a four-letter type, the data, and the CRC-32 of type and
// data, the numbers big-endian.
#include <cstddef>
#include <cstdint>

#include "imagelib/encode/byte_output.h"

namespace imagelib::encode {

// Frames the `length` data bytes already at chunk + 8: writes the length and type
// before them and the CRC after. Returns the end of the chunk.
uint8_t* FramePngChunk(uint8_t* chunk, const char* type, uint32_t length);

// A chunk appended to an output: Begin, the data, End.
class PngChunkWriter {
public:
    explicit PngChunkWriter(ByteOutput& out) : out_(out) {}
    void Begin(const char* type, uint32_t length);
    void End();

private:
    ByteOutput& out_;
    std::size_t start_ = 0;
};

}  // namespace imagelib::encode
