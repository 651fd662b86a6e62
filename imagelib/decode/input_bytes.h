#pragma once
// The one way a file comes in: its bytes in memory. A regular file is mapped
// (guarded against being cut while it is read: sigbus_guard.h), or read whole into
// the library's heap when it cannot be mapped; pipes, FIFOs and other files that
// cannot be seeked are read to their end, within the limit a memory load has
// (kMaxInputBytes).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "imagelib/decode/reader.h"
#include "imagelib/decode/sigbus_guard.h"

namespace imagelib::decode {

class FileBytes {
public:
    // Opens the named file; on failure View() is empty and Failure() says why.
    explicit FileBytes(const char* fileName);
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    Bytes View() const { return failure_ ? Bytes{} : Bytes{bytes_, size_}; }
    const char* Failure() const { return failure_; }
    // After the bytes were used: whether a mapped file was cut meanwhile, so that
    // what was read of it is not the file. A file read whole is never cut.
    bool Cut() const;

private:
    bool Map(std::size_t size);
    void ReadWhole(bool regular, std::size_t size);

    int fd_ = -1;
    const uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;
    uint8_t* block_ = nullptr;
    std::optional<SigbusGuard> guard_;
    const char* failure_ = nullptr;
};

}  // namespace imagelib::decode
