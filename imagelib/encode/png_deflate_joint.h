#pragma once
// libdeflate's raw deflate streams joined into one: libdeflate ends every stream
// with a final block and cannot stop short of one, so its blocks are walked to
// find where the final one starts and where it ends; its final flag is cleared
// and an empty stored block after it brings the stream to a byte boundary, as
// zlib's sync flush does. The next stream's blocks then follow on.
#include <cstddef>
#include <cstdint>

namespace imagelib::encode {

// The extra bytes the joint may take after a stream, and the bytes past its end
// the walk may read.
constexpr std::size_t kJointBytes = 8;

// Makes the complete raw deflate stream of `size` bytes at `stream` (with
// kJointBytes of room after it) end on a byte boundary without a final block;
// returns its new length, or 0 when the stream is not one the walk understands.
std::size_t EndWithoutFinalBlock(uint8_t* stream, std::size_t size);

}  // namespace imagelib::encode
