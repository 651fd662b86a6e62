#include "imagelib/decode/input_bytes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>

#include <string>

#include "imagelib/core/win32_utf16.h"
#else
#include <sys/mman.h>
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

// A stream's first block; it grows by doubling as the stream goes on.
constexpr std::size_t kFirstStreamBlock = std::size_t{64} << 10;

}  // namespace

FileBytes::FileBytes(const char* fileName) : fd_(OpenForReading(fileName)) {
    FileStatus status{};
    if (fd_ < 0 || StatusOf(fd_, status) != 0) {
        failure_ = text::kUnableToOpen;
        return;
    }
    const bool regular = IsRegular(status);
    if (regular && uint64_t(status.st_size) > kMaxInputBytes) {
        failure_ = text::kTooLarge;
        return;
    }
    const std::size_t size = regular ? std::size_t(status.st_size) : 0;
    if (!regular || size == 0 || !Map(size)) ReadWhole(regular, size);
}

FileBytes::~FileBytes() {
    guard_.reset();  // before the pages it guards go
#if !defined(_WIN32)
    if (mapping_ != nullptr) ::munmap(mapping_, size_);
#endif
    Release(block_);
    if (fd_ >= 0) CloseFile(fd_);
}

// Mapped, the file's pages are read where they lie in the page cache: no copy,
// and no picture-sized block of the heap beside the decoded one. Windows builds
// read the file whole.
bool FileBytes::Map(std::size_t size) {
#if defined(_WIN32)
    (void)size;
    return false;
#else
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapping == MAP_FAILED) return false;
    guard_.emplace(mapping, size);
    if (!guard_->Held()) {
        guard_.reset();
        ::munmap(mapping, size);
        return false;
    }
    mapping_ = mapping;
    bytes_ = static_cast<const uint8_t*>(mapping);
    size_ = size;
    return true;
#endif
}

// A regular file is read at its size (a file cut meanwhile gives what is left);
// anything else block by block to its end (a folder gives no bytes).
void FileBytes::ReadWhole(bool regular, std::size_t size) {
    std::size_t capacity = regular ? size : kFirstStreamBlock;
    for (;;) {
        auto* grown = static_cast<uint8_t*>(Reallocate(block_, capacity ? capacity : 1));
        if (grown == nullptr) {
            failure_ = text::kOutOfMemory;
            return;
        }
        block_ = grown;
        bytes_ = grown;
        size_ += ReadFully(fd_, grown + size_, capacity - size_);
        if (regular || size_ < capacity) return;
        if (capacity == kMaxInputBytes) {
            failure_ = text::kTooLarge;
            return;
        }
        capacity = capacity * 2 > kMaxInputBytes ? std::size_t(kMaxInputBytes) : capacity * 2;
    }
}

// A cut that ends inside the last page read gives zeros without a fault; the size
// tells of it.
bool FileBytes::Cut() const {
    if (mapping_ == nullptr) return false;
    FileStatus status{};
    return guard_->Cut() || StatusOf(fd_, status) != 0 || std::size_t(status.st_size) < size_;
}

}  // namespace imagelib::decode
