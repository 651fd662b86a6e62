/*
 * Pairs a block with a plain function pointer, so that buffers from different allocators can be
 * moved around as one type and freed by whichever object holds them last.
 */
#pragma once
// An encoder's output: a block of bytes owned together with the routine that
// releases it (each codec library frees its own output).
#include <cstddef>
#include <cstdint>
#include <utility>

namespace imagelib::encode {

class EncodedBytes {
public:
    using Releaser = void (*)(void*);

    EncodedBytes() = default;
    EncodedBytes(void* bytes, std::size_t size, Releaser release)
        : bytes_(static_cast<uint8_t*>(bytes)), size_(size), release_(release) {}
    // Clearing the source's pointer is enough to empty it, since the bool test and the destructor
    // look at that; its size stays.
    EncodedBytes(EncodedBytes&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)),
          size_(other.size_),
          release_(other.release_) {}
    // The old block moves into the source and is freed when that is destroyed, not here.
    EncodedBytes& operator=(EncodedBytes&& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(release_, other.release_);
        return *this;
    }
    EncodedBytes(const EncodedBytes&) = delete;
    EncodedBytes& operator=(const EncodedBytes&) = delete;
    ~EncodedBytes() {
        if (bytes_ != nullptr && release_ != nullptr) release_(bytes_);
    }

    explicit operator bool() const { return bytes_ != nullptr; }
    const uint8_t* Data() const { return bytes_; }
    std::size_t Size() const { return size_; }

private:
    uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    Releaser release_ = nullptr;
};

}  // namespace imagelib::encode
