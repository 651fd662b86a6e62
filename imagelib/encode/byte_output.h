#pragma once
// A file being put together in memory: a block from the library's heap that
// grows as bytes are added. A failed growth is remembered; the bytes then count
// for nothing and Finish gives no file.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "imagelib/encode/encoded_bytes.h"

namespace imagelib::encode {

class ByteOutput {
public:
    ByteOutput() = default;
    ByteOutput(const ByteOutput&) = delete;
    ByteOutput& operator=(const ByteOutput&) = delete;
    ~ByteOutput();

    void Put(uint8_t byte) {
        if (size_ < capacity_ || Grow(1)) bytes_[size_++] = byte;
    }
    void Put(const void* bytes, std::size_t count);
    void PutLe16(uint32_t value) { Put(uint8_t(value)), Put(uint8_t(value >> 8)); }
    void PutLe32(uint32_t value) { PutLe16(value), PutLe16(value >> 16); }
    void PutBe32(uint32_t value) {
        Put(uint8_t(value >> 24)), Put(uint8_t(value >> 16)), Put(uint8_t(value >> 8)),
            Put(uint8_t(value));
    }

    // Appends another output's bytes, or takes on its failure.
    void Put(const ByteOutput& other) {
        if (other.failed_)
            failed_ = true;
        else
            Put(other.bytes_, other.size_);
    }

    void Swap(ByteOutput& other) {
        std::swap(bytes_, other.bytes_), std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_), std::swap(failed_, other.failed_);
    }

    bool Failed() const { return failed_; }
    std::size_t Size() const { return size_; }
    uint8_t* At(std::size_t offset) { return bytes_ + offset; }
    // The bytes as an encoder's output; empty after a failure.
    EncodedBytes Finish();

private:
    bool Grow(std::size_t more);

    uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    bool failed_ = false;
};

}  // namespace imagelib::encode
