#include "imagelib/core/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

// No fsync: the rename after a successful close already replaces the target
// atomically for every reader, which is what a failed save must not break.
// Durability across a power loss is not promised; it would cost a disk flush per save.

namespace imagelib {
namespace {

constexpr int kCreateAttempts = 100;

// A name nobody else is likely to pick at the same moment; O_EXCL settles collisions.
uint64_t NextRandom() {
    static uint64_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t z = (uint64_t(now.tv_sec) << 32) ^ uint64_t(now.tv_nsec) ^
                 (uint64_t(getpid()) << 16) ^ (++counter * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Length of the folder part of a path, its last '/' included (0: current folder).
std::size_t FolderLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : std::size_t(slash - path) + 1;
}

}  // namespace

FileWriter::FileWriter(const char* fileName) : target_(fileName) {
    temporaryName_[0] = '\0';
    failed_ = !CreateTemporary();
}

FileWriter::~FileWriter() {
    if (!committed_) Discard();
}

bool FileWriter::CreateTemporary() {
    if (target_ == nullptr || target_[0] == '\0') return false;
    const std::size_t folder = FolderLength(target_);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const int length = std::snprintf(temporaryName_, sizeof temporaryName_,
                                         "%.*s.imagelib-%016llx.tmp", int(folder), target_,
                                         static_cast<unsigned long long>(NextRandom()));
        if (length < 0 || std::size_t(length) >= sizeof temporaryName_) break;
        fd_ = open(temporaryName_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    temporaryName_[0] = '\0';
    return false;
}

bool FileWriter::Append(const void* bytes, std::size_t count) {
    if (failed_) return false;
    if (count == 0) return true;
    const auto* source = static_cast<const uint8_t*>(bytes);
    if (used_ + count > kBufferSize) {
        if (!Flush()) return false;
        if (count >= kBufferSize) return WriteAll(source, count);
    }
    std::memcpy(buffer_ + used_, source, count);
    used_ += count;
    return true;
}

bool FileWriter::Commit() {
    if (failed_ || !Flush()) return false;
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 || rename(temporaryName_, target_) != 0) {
        failed_ = true;
        Discard();
        return false;
    }
    committed_ = true;
    return true;
}

bool FileWriter::Flush() {
    const std::size_t pending = used_;
    used_ = 0;
    return WriteAll(buffer_, pending);
}

bool FileWriter::WriteAll(const uint8_t* bytes, std::size_t count) {
    while (!failed_ && count > 0) {
        const ssize_t written = write(fd_, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failed_ = true;
            break;
        }
        bytes += written;
        count -= std::size_t(written);
    }
    return !failed_;
}

void FileWriter::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temporaryName_[0] != '\0') unlink(temporaryName_);
    temporaryName_[0] = '\0';
}

bool WriteFileAtomically(const char* fileName, const void* bytes, std::size_t count) {
    FileWriter writer(fileName);
    return writer.Append(bytes, count) && writer.Commit();
}

}  // namespace imagelib
