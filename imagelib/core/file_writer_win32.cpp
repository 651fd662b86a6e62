// The file writer on Windows: UTF-8 names opened as UTF-16, read-only and
// write-protected targets refused, the temporary file moved over the target with
// MoveFileExW, the earlier file's attributes kept.
#include "imagelib/core/file_writer.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "imagelib/core/win32_utf16.h"

namespace imagelib {
namespace {

constexpr int kCreateAttempts = 100;
// What a replacement takes over; read-only never arises (such a target is refused).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr unsigned kMaxWrite = 1u << 30;  // _write takes an unsigned count

// A name nobody else is likely to pick at the same moment; _O_EXCL settles collisions.
uint64_t NextRandom() {
    static std::atomic<uint64_t> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const uint64_t count = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t z = uint64_t(now.QuadPart) ^ (uint64_t(GetCurrentProcessId()) << 32) ^
                 (uint64_t(GetCurrentThreadId()) << 16) ^ (count * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Length of the folder part of a path, its last separator included (0: current folder).
std::size_t FolderLength(const char* path) {
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '/' || path[i] == '\\' || (i == 1 && path[i] == ':')) length = i + 1;
    return length;
}

// Closes a handle at the end of its scope unless it is handed on.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (Valid()) CloseHandle(handle_);
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    // A C library descriptor that owns the handle from now on, or -1.
    int ToDescriptor() {
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle_), _O_WRONLY | _O_BINARY);
        if (fd >= 0) handle_ = INVALID_HANDLE_VALUE;
        return fd;
    }

private:
    HANDLE handle_;
};

// The final path of an open file, symbolic links followed, in UTF-8.
std::string FinalPath(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(file, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return NarrowToUtf8(path);
        }
        path.resize(length);
    }
    return {};
}

bool CopyName(const std::string& name, char* into, std::size_t size) {
    if (name.empty() || name.size() >= size) return false;
    std::memcpy(into, name.c_str(), name.size() + 1);
    return true;
}

}  // namespace

bool FileWriter::Open(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return false;
    if (!CopyName(fileName, target_, sizeof target_)) return false;
    const std::wstring name = WidenUtf8(target_);
    if (name.empty()) return false;  // not UTF-8
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND && CreateTemporary(0);
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;
    // The caller must be allowed to write the file itself (its access list), not
    // only its folder; opening it for writing asks exactly that, and follows links.
    Handle target(CreateFileW(name.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.Valid()) return false;
    if (GetFileType(target.Get()) != FILE_TYPE_DISK) {  // a device: written to, as fopen would
        fd_ = target.ToDescriptor();
        return fd_ >= 0;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !CopyName(FinalPath(target.Get()), target_, sizeof target_))
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(target.Get(), &information) && information.nNumberOfLinks > 1) {
        targetFd_ = target.ToDescriptor();
        if (targetFd_ < 0) return false;
    }
    return CreateTemporary(attributes);
}

bool FileWriter::CreateTemporary(uint32_t earlierAttributes) {
    const std::size_t folder = FolderLength(target_);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const int length =
            std::snprintf(temporaryName_, sizeof temporaryName_, "%.*s.imagelib-%016llx.tmp",
                          int(folder), target_, static_cast<unsigned long long>(NextRandom()));
        if (length < 0 || std::size_t(length) >= sizeof temporaryName_) break;
        const std::wstring name = WidenUtf8(temporaryName_);
        fd_ = _wopen(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
        if (fd_ >= 0) {
            keptAttributes_ = earlierAttributes & kKeptAttributes;
            return true;
        }
        if (errno != EEXIST) break;
    }
    temporaryName_[0] = '\0';
    return false;
}

// The written bytes become the target: the temporary file takes the earlier
// file's attributes and is moved over it, or it is copied over a hard-linked
// one and removed; a device is just closed.
bool FileWriter::PutInPlace() {
    if (targetFd_ >= 0) {
        const bool copied = CopyOverTarget();
        Discard();
        return copied;
    }
    const int closed = _close(fd_);
    fd_ = -1;
    if (closed != 0) return false;
    if (temporaryName_[0] == '\0') return true;
    const std::wstring temporary = WidenUtf8(temporaryName_);
    const std::wstring target = WidenUtf8(target_);
    if (keptAttributes_ != 0) (void)SetFileAttributesW(temporary.c_str(), keptAttributes_);
    return MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileWriter::CopyOverTarget() {
    if (_lseeki64(fd_, 0, SEEK_SET) != 0) return false;
    long long total = 0;
    for (;;) {
        const int got = _read(fd_, buffer_, unsigned(capacity_));
        if (got < 0) return false;
        if (got == 0) break;
        if (!WriteAll(targetFd_, buffer_, std::size_t(got))) return false;
        total += got;
    }
    const bool cut = _chsize_s(targetFd_, total) == 0;  // an earlier file may be longer
    const int closed = _close(targetFd_);
    targetFd_ = -1;
    return cut && closed == 0;
}

bool FileWriter::WriteAll(int fd, const uint8_t* bytes, std::size_t count) {
    while (!failed_ && count > 0) {
        const unsigned piece = unsigned(std::min<std::size_t>(count, kMaxWrite));
        const int written = _write(fd, bytes, piece);
        if (written <= 0) {
            failed_ = true;
            break;
        }
        bytes += written;
        count -= std::size_t(written);
    }
    return !failed_;
}

// The system's lazy writer takes the pieces as they come; nothing to start here.
void FileWriter::StartWriteBack() {}

void FileWriter::Discard() {
    if (fd_ >= 0) _close(fd_);
    if (targetFd_ >= 0) _close(targetFd_);
    fd_ = -1;
    targetFd_ = -1;
    if (temporaryName_[0] != '\0') (void)_wunlink(WidenUtf8(temporaryName_).c_str());
    temporaryName_[0] = '\0';
}

}  // namespace imagelib
