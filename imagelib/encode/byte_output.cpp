/*
 * Grows one heap block by doubling as bytes are appended, then hands it over in Finish, which
 * leaves the object empty and ready for another file.
 */
#include "imagelib/encode/byte_output.h"

#include <cstring>
#include <utility>

#include "imagelib/core/allocator.h"

namespace imagelib::encode {
namespace {

void ReleaseBlock(void* block) {
    Release(block);
}

}  // namespace

ByteOutput::~ByteOutput() {
    Release(bytes_);
}

void ByteOutput::Put(const void* bytes, std::size_t count) {
    if (count == 0 || (capacity_ - size_ < count && !Grow(count))) return;
    std::memcpy(bytes_ + size_, bytes, count);
    size_ += count;
}

bool ByteOutput::Grow(std::size_t more) {
    // Once failed, no growth is tried again. With 4000 of 4096 bytes used, adding 10000 doubles
    // twice, to 16384; bytes_ changes only after success.
    if (failed_) return false;
    std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_ * 2;
    while (capacity - size_ < more) capacity *= 2;
    auto* grown = static_cast<uint8_t*>(Reallocate(bytes_, capacity));
    if (grown == nullptr) {
        failed_ = true;
        return false;
    }
    bytes_ = grown;
    capacity_ = capacity;
    return true;
}

EncodedBytes ByteOutput::Finish() {
    if (failed_ || bytes_ == nullptr) return {};
    EncodedBytes out(std::exchange(bytes_, nullptr), size_, ReleaseBlock);
    size_ = capacity_ = 0;
    return out;
}

}  // namespace imagelib::encode
