#pragma once
// The one way a file comes in: its bytes copied into the library's heap, where
// they cannot change while a reader reads them (a mapping would show another
// process's writes and cuts, so a reader reading a byte twice could see two
// values). Nothing is read on opening: the caller asks for as many bytes as its
// use needs, a header or the whole file, within the limit a memory load has
// (kMaxInputBytes). A regular file is read at most to the size it had on opening;
// pipes, FIFOs and devices until they end or the count asked for is reached.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

class FileBytes {
public:
    // Opens the named file; on failure View() is empty and Failure() says why.
    explicit FileBytes(const char* fileName);
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    // Reads on until at least `count` bytes are held or the input ends (a regular
    // file: at its size). False, with Failure() set, when memory runs out or the
    // input is beyond kMaxInputBytes.
    bool ReadUpTo(std::size_t count);
    bool ReadWhole() { return ReadUpTo(std::size_t(kMaxInputBytes) + 1); }

    Bytes View() const { return failure_ ? Bytes{} : Bytes{block_, size_}; }
    const char* Failure() const { return failure_; }
    // Whether every byte of the input is held.
    bool Ended() const { return ended_; }
    bool Regular() const { return regular_; }
    // A regular file's size on opening; for a stream, the bytes held so far.
    uint64_t Size() const { return regular_ ? fileSize_ : size_; }

private:
    std::size_t NextCapacity(std::size_t count) const;
    bool Grow(std::size_t capacity);

    int fd_ = -1;
    bool regular_ = false;
    bool ended_ = false;
    uint64_t fileSize_ = 0;
    uint8_t* block_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    const char* failure_ = nullptr;
};

}  // namespace imagelib::decode
