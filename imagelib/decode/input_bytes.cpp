#include "imagelib/decode/input_bytes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {
namespace {

class Descriptor {
public:
    explicit Descriptor(const char* name) : fd_(::open(name, O_RDONLY | O_CLOEXEC)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `count` bytes; fewer only at the end of the file (or on an error).
std::size_t ReadFully(int fd, uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A stream's first block; it grows by doubling as the stream goes on.
constexpr std::size_t kFirstStreamBlock = std::size_t{64} << 10;

}  // namespace

void FileBytes::Releaser::operator()(uint8_t* block) const { Release(block); }

FileBytes FileBytes::Read(const char* fileName) {
    FileBytes file;
    const Descriptor fd(fileName);
    struct stat status {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &status) != 0) {
        file.failure_ = text::kUnableToOpen;
        return file;
    }
    const bool regular = S_ISREG(status.st_mode);
    if (regular && uint64_t(status.st_size) > kMaxInputBytes) {
        file.failure_ = text::kTooLarge;
        return file;
    }
    // A regular file is read at its size (a file cut meanwhile gives what is left);
    // anything else block by block to its end (a folder gives no bytes).
    std::size_t capacity = regular ? std::size_t(status.st_size) : kFirstStreamBlock;
    for (;;) {
        auto* grown = static_cast<uint8_t*>(Reallocate(file.block_.get(), capacity ? capacity : 1));
        if (grown == nullptr) {
            file.failure_ = text::kOutOfMemory;
            return file;
        }
        (void)file.block_.release();
        file.block_.reset(grown);
        file.size_ += ReadFully(fd.Get(), grown + file.size_, capacity - file.size_);
        if (regular || file.size_ < capacity) break;
        if (capacity == kMaxInputBytes) {
            file.failure_ = text::kTooLarge;
            return file;
        }
        capacity = capacity * 2 > kMaxInputBytes ? std::size_t(kMaxInputBytes) : capacity * 2;
    }
    file.fileSize_ = file.size_;
    return file;
}

FileBytes FileBytes::ReadStart(const char* fileName, std::size_t most) {
    struct stat status {};
    if (::stat(fileName, &status) != 0 || !S_ISREG(status.st_mode) || uint64_t(status.st_size) <= most)
        return Read(fileName);
    FileBytes file;
    const Descriptor fd(fileName);
    file.block_.reset(static_cast<uint8_t*>(Allocate(most)));
    if (fd.Get() < 0 || !file.block_) {
        file.failure_ = fd.Get() < 0 ? text::kUnableToOpen : text::kOutOfMemory;
        return file;
    }
    file.size_ = ReadFully(fd.Get(), file.block_.get(), most);
    file.fileSize_ = uint64_t(status.st_size);
    return file;
}

}  // namespace imagelib::decode
