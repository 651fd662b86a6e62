#include "imagelib/decode/input_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>

#include <string>

#include "imagelib/core/win32_utf16.h"
#else
#include <unistd.h>
#endif

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {
namespace {

#if defined(_WIN32)
// The name is UTF-8; Windows opens it as UTF-16.
int OpenForReading(const char* name) {
    const std::wstring wide = WidenUtf8(name);
    return wide.empty() ? -1 : ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
using FileStatus = struct _stat64;
int StatusOf(int fd, FileStatus& status) {
    return ::_fstat64(fd, &status);
}
bool IsRegular(const FileStatus& status) {
    return (status.st_mode & _S_IFMT) == _S_IFREG;
}
int ReadSome(int fd, uint8_t* into, std::size_t count) {
    return ::_read(fd, into, static_cast<unsigned>(count < (1u << 30) ? count : (1u << 30)));
}
void CloseFile(int fd) {
    ::_close(fd);
}
#else
int OpenForReading(const char* name) {
    return ::open(name, O_RDONLY | O_CLOEXEC);
}
using FileStatus = struct stat;
int StatusOf(int fd, FileStatus& status) {
    return ::fstat(fd, &status);
}
bool IsRegular(const FileStatus& status) {
    return S_ISREG(status.st_mode);
}
ssize_t ReadSome(int fd, uint8_t* into, std::size_t count) {
    return ::read(fd, into, count);
}
void CloseFile(int fd) {
    ::close(fd);
}
#endif

// Reads up to `count` bytes; fewer only at the end of the file (or on an error).
std::size_t ReadFully(int fd, uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const auto got = ReadSome(fd, into + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A stream's first block; it doubles as the stream goes on.
constexpr std::size_t kFirstStreamBlock = std::size_t{64} << 10;

}  // namespace

FileBytes::FileBytes(const char* fileName) : fd_(OpenForReading(fileName)) {
    FileStatus status{};
    if (fd_ < 0 || StatusOf(fd_, status) != 0) {
        failure_ = text::kUnableToOpen;
        return;
    }
    regular_ = IsRegular(status);
    if (regular_ && uint64_t(status.st_size) > kMaxInputBytes) {
        failure_ = text::kTooLarge;
        return;
    }
    fileSize_ = regular_ ? uint64_t(status.st_size) : 0;
    ended_ = regular_ && fileSize_ == 0;
}

FileBytes::~FileBytes() {
    Release(block_);
    if (fd_ >= 0) CloseFile(fd_);
}

// A regular file's block is made at its size the first time (the allocator may
// hand out a block it kept from an earlier load of the same size); a stream's
// doubles as it goes on.
bool FileBytes::ReadUpTo(std::size_t count) {
    if (failure_ != nullptr) return false;
    while (!ended_ && size_ < count) {
        if (size_ == capacity_ && !Grow(NextCapacity(count))) return false;
        const std::size_t asked = std::min(capacity_, count) - size_;
        const std::size_t got = ReadFully(fd_, block_ + size_, asked);
        size_ += got;
        ended_ = got < asked || (regular_ && size_ == fileSize_);
        if (size_ > kMaxInputBytes) {
            failure_ = text::kTooLarge;
            return false;
        }
    }
    return true;
}

// A stream's next block is twice its last; one past the input limit tells a
// stream that goes on beyond it.
std::size_t FileBytes::NextCapacity(std::size_t count) const {
    const std::size_t doubled = std::max(capacity_ * 2, kFirstStreamBlock);
    if (regular_) return std::min(std::max(doubled, count), std::size_t(fileSize_));
    return std::min(doubled, std::size_t(kMaxInputBytes) + 1);
}

bool FileBytes::Grow(std::size_t capacity) {
    auto* grown = static_cast<uint8_t*>(Allocate(capacity));
    if (grown == nullptr) {
        failure_ = text::kOutOfMemory;
        return false;
    }
    if (size_ != 0) std::memcpy(grown, block_, size_);
    Release(block_);
    block_ = grown;
    capacity_ = capacity;
    return true;
}

}  // namespace imagelib::decode
