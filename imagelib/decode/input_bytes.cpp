#include "imagelib/decode/input_bytes.h"

#include <cerrno>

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
int StatusOf(int fd, FileStatus& status) { return ::_fstat64(fd, &status); }
bool IsRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
int ReadSome(int fd, uint8_t* into, std::size_t count) {
    return ::_read(fd, into, static_cast<unsigned>(count < (1u << 30) ? count : (1u << 30)));
}
void CloseFile(int fd) { ::_close(fd); }
#else
int OpenForReading(const char* name) { return ::open(name, O_RDONLY | O_CLOEXEC); }
using FileStatus = struct stat;
int StatusOf(int fd, FileStatus& status) { return ::fstat(fd, &status); }
bool IsRegular(const FileStatus& status) { return S_ISREG(status.st_mode); }
ssize_t ReadSome(int fd, uint8_t* into, std::size_t count) { return ::read(fd, into, count); }
void CloseFile(int fd) { ::close(fd); }
#endif

class Descriptor {
public:
    explicit Descriptor(const char* name) : fd_(OpenForReading(name)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) CloseFile(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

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

void FileBytes::Releaser::operator()(uint8_t* block) const { Release(block); }

FileBytes FileBytes::Read(const char* fileName) {
    FileBytes file;
    const Descriptor fd(fileName);
    FileStatus status{};
    if (fd.Get() < 0 || StatusOf(fd.Get(), status) != 0) {
        file.failure_ = text::kUnableToOpen;
        return file;
    }
    const bool regular = IsRegular(status);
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
    return file;
}

}  // namespace imagelib::decode
