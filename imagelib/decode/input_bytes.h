#pragma once
// The one way a file comes in: read whole into a block of the library's heap.
// Regular files are read at their size; pipes, FIFOs and other files that cannot
// be seeked are read to their end, within the limit a memory load has
// (kMaxInputBytes).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

class FileBytes {
public:
    // Reads the named file; on failure View() is empty and Failure() says why.
    static FileBytes Read(const char* fileName);
    // Reads at most `most` bytes from the start of a regular file (for a header);
    // any other file is read whole, as by Read. FileSize() is the whole file's.
    static FileBytes ReadStart(const char* fileName, std::size_t most);

    Bytes View() const { return failure_ ? Bytes{} : Bytes{block_.get(), size_}; }
    const char* Failure() const { return failure_; }
    uint64_t FileSize() const { return fileSize_; }
    bool Whole() const { return size_ == fileSize_; }

private:
    struct Releaser {
        void operator()(uint8_t* block) const;
    };
    std::unique_ptr<uint8_t, Releaser> block_;
    std::size_t size_ = 0;
    uint64_t fileSize_ = 0;
    const char* failure_ = nullptr;
};

}  // namespace imagelib::decode
