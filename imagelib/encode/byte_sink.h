#pragma once
// Where an encoder's bytes go: the checked, atomic file writer, or memory where
// the file is still to be changed (the thread's save text added) before it is
// written. A failed Put is remembered; later Puts do nothing.
#include <cstddef>
#include <cstdint>

#include "imagelib/encode/byte_output.h"
#include "imagelib/encode/encoded_bytes.h"

namespace imagelib {
class FileWriter;
}

namespace imagelib::encode {

class ByteSink {
public:
    // make(room, size) writes at most `size` bytes (never fewer than kLeastRoom)
    // at `room` and returns how many, 0 once it has no more. It may run on
    // another thread than the caller's.
    using MakeFunction = std::size_t (*)(void* maker, uint8_t* room, std::size_t size);
    static constexpr std::size_t kLeastRoom = 64;

    virtual bool Put(const void* bytes, std::size_t count) = 0;
    // About `expected` bytes made piece by piece in the sink's own room.
    virtual bool PutMade(std::size_t expected, void* maker, MakeFunction make) = 0;
    // An encoder's whole output, which a sink may take over instead of copying.
    virtual bool PutEncoded(EncodedBytes bytes) { return Put(bytes.Data(), bytes.Size()); }

    template <typename Make>
    bool PutMade(std::size_t expected, Make& make) {
        return PutMade(expected, &make, [](void* maker, uint8_t* room, std::size_t size) {
            return (*static_cast<Make*>(maker))(room, size);
        });
    }

protected:
    ~ByteSink() = default;
};

// Straight into a file writer, which the caller commits.
class FileSink final : public ByteSink {
public:
    explicit FileSink(FileWriter& file) : file_(file) {}
    using ByteSink::PutMade;
    bool Put(const void* bytes, std::size_t count) override;
    bool PutMade(std::size_t expected, void* maker, MakeFunction make) override;

private:
    FileWriter& file_;
};

// Into memory; Finish gives the file (empty when memory ran out).
class MemorySink final : public ByteSink {
public:
    using ByteSink::PutMade;
    bool Put(const void* bytes, std::size_t count) override;
    bool PutMade(std::size_t expected, void* maker, MakeFunction make) override;
    bool PutEncoded(EncodedBytes bytes) override;
    EncodedBytes Finish();

private:
    EncodedBytes whole_;  // the first output, taken over while nothing follows it
    ByteOutput out_;
};

}  // namespace imagelib::encode
