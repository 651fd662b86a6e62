// The file writer on POSIX systems: symlinks followed, permissions and owner kept,
// the temporary file renamed over the target.
#include "imagelib/core/file_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

// No fsync: the rename after a successful close already replaces the target
// atomically for every reader, which is what a failed save must not break.
// Durability across a power loss is not promised; it would cost a disk flush per save.

namespace imagelib {
namespace {

constexpr int kCreateAttempts = 100;
constexpr int kMaxSymlinkHops = 40;  // the system's own limit

// A name nobody else is likely to pick at the same moment; O_EXCL settles collisions.
uint64_t NextRandom() {
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t count = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t z = (uint64_t(now.tv_sec) << 32) ^ uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 16) ^
                 (count * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Length of the folder part of a path, its last '/' included (0: current folder).
std::size_t FolderLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : std::size_t(slash - path) + 1;
}

// The file `name` leads to through any chain of symlinks (a relative one counts
// from its own folder), in `resolved`. The last name need not exist: a dangling
// link leads to the file it names, which the save then creates.
bool FollowSymlinks(const char* name, char* resolved, std::size_t size) {
    if (std::strlen(name) >= size) return false;
    std::strcpy(resolved, name);
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat info {};
        if (lstat(resolved, &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        char link[FileWriter::kMaxPathLength];
        const ssize_t length = readlink(resolved, link, sizeof link);
        if (length <= 0 || std::size_t(length) >= sizeof link) return false;
        const std::size_t folder = link[0] == '/' ? 0 : FolderLength(resolved);
        if (folder + std::size_t(length) >= size) return false;
        std::memcpy(resolved + folder, link, std::size_t(length));
        resolved[folder + std::size_t(length)] = '\0';
    }
    return false;  // a loop of links, which the system refuses too
}

// The replacement takes over the earlier file's owner, group and permissions.
// Giving a file to another user needs privileges; the group alone may be allowed.
// The permissions come last, as a change of owner clears the set-id bits (which
// go anyway, as on any write to a file).
void TakeOverOwnerAndPermissions(int fd, const struct stat& earlier) {
    if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0 &&
        fchown(fd, uid_t(-1), earlier.st_gid) != 0) {
        // The caller's own group then, as for a file it creates.
    }
    // Should it fail, the file stays 0600: stricter, never more open.
    (void)fchmod(fd, earlier.st_mode & 0777);
}

// A pipe or FIFO is opened without waiting for a reader: with none, the open
// fails (ENXIO) where a blocking one would wait for ever. Writes then block again.
int OpenStream(const char* name) {
    const int fd = open(name, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// An unnamed file to stage the bytes in, where the target's folder takes no new
// file: in TMPDIR, else /tmp; gone when it is closed.
int OpenStaging() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
#if defined(O_TMPFILE)
    const int unnamed = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
#endif
    char name[FileWriter::kMaxPathLength];
    const int length = std::snprintf(name, sizeof name, "%s/.imagelib-XXXXXX", folder);
    if (length < 0 || std::size_t(length) >= sizeof name) return -1;
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
}

// Writes to a pipe whose reader is gone fail with EPIPE and raise SIGPIPE, which
// would end the caller's process. While one lives, SIGPIPE is blocked in the
// writing thread; one the write raised is taken back before the mask is restored.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &earlier_) == 0;
    }
    ~SigpipeHeld() {
        if (!held_) return;
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &earlier_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_{}, earlier_{};
    bool wasPending_ = false;
    bool held_ = false;
};

}  // namespace

bool FileWriter::Open(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return false;
    if (!FollowSymlinks(fileName, target_, sizeof target_)) return false;
    struct stat earlier {};
    if (stat(target_, &earlier) != 0) return errno == ENOENT && CreateTemporary(nullptr);
    if (S_ISDIR(earlier.st_mode)) return false;
    if (!S_ISREG(earlier.st_mode)) {  // a pipe or a device: written to, as fopen would
        fd_ = OpenStream(target_);
        stream_ = true;
        return fd_ >= 0;
    }
    // The caller must be allowed to write the file itself, not only its folder.
    if (faccessat(AT_FDCWD, target_, W_OK, AT_EACCESS) != 0) return false;
    if (earlier.st_nlink > 1) {
        targetFd_ = open(target_, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (targetFd_ < 0) return false;
    }
    if (CreateTemporary(&earlier)) return true;
    // A folder that takes no new file: the bytes are staged elsewhere and copied
    // over the file at the commit, as for a hard-linked one.
    if (errno != EACCES && errno != EPERM) return false;
    if (targetFd_ < 0) targetFd_ = open(target_, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (targetFd_ < 0) return false;
    fd_ = OpenStaging();
    return fd_ >= 0;
}

// `earlier`: the file being replaced, or null for a new one.
bool FileWriter::CreateTemporary(const struct stat* earlier) {
    const std::size_t folder = FolderLength(target_);
    // Private until it has the earlier file's owner; a new file gets the umask's rule.
    const mode_t mode = earlier != nullptr ? 0600 : 0666;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const int length =
            std::snprintf(temporaryName_, sizeof temporaryName_, "%.*s.imagelib-%016llx.tmp",
                          int(folder), target_, static_cast<unsigned long long>(NextRandom()));
        if (length < 0 || std::size_t(length) >= sizeof temporaryName_) break;
        fd_ = open(temporaryName_, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            if (earlier != nullptr && targetFd_ < 0) TakeOverOwnerAndPermissions(fd_, *earlier);
            return true;
        }
        if (errno != EEXIST) break;
    }
    temporaryName_[0] = '\0';
    return false;
}

// The written bytes become the target: the temporary file is renamed over it, or
// copied over a hard-linked one and removed; a pipe or device is just closed.
bool FileWriter::PutInPlace() {
    if (targetFd_ >= 0) {
        const bool copied = CopyOverTarget();
        Discard();
        return copied;
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return false;
    return temporaryName_[0] == '\0' || rename(temporaryName_, target_) == 0;
}

bool FileWriter::CopyOverTarget() {
    if (lseek(fd_, 0, SEEK_SET) != 0) return false;
    off_t total = 0;
    for (;;) {
        const ssize_t got = read(fd_, buffer_, capacity_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!WriteAll(targetFd_, buffer_, std::size_t(got))) return false;
        total += got;
    }
    const bool cut = ftruncate(targetFd_, total) == 0;  // an earlier file may be longer
    const int closed = close(targetFd_);
    targetFd_ = -1;
    return cut && closed == 0;
}

bool FileWriter::WriteAll(int fd, const uint8_t* bytes, std::size_t count) {
    const std::size_t whole = count;
    std::optional<SigpipeHeld> held;
    if (stream_) held.emplace();
    while (!failed_ && count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failed_ = true;
            break;
        }
        bytes += written;
        count -= std::size_t(written);
    }
    if (fd == fd_) written_ += whole - count;
    return !failed_;
}

// ext4 starts the write-back of a file renamed over another at the rename, and the
// rename waits while it is submitted. Started piece by piece as the file is
// written, without waiting for it, most of it is under way by then. Only whole
// blocks of kWriteBackBlock bytes, which no later write touches again (a page
// under write-back would have to wait for it). Advisory: a failure changes nothing.
void FileWriter::StartWriteBack() {
#if defined(__linux__)
    const uint64_t end = written_ / kWriteBackBlock * kWriteBackBlock;
    if (temporaryName_[0] == '\0' || end <= writeBackEnd_) return;
    (void)sync_file_range(fd_, off_t(writeBackEnd_), off_t(end - writeBackEnd_),
                          SYNC_FILE_RANGE_WRITE);
    writeBackEnd_ = end;
#endif
}

void FileWriter::Discard() {
    if (fd_ >= 0) close(fd_);
    if (targetFd_ >= 0) close(targetFd_);
    fd_ = -1;
    targetFd_ = -1;
    if (temporaryName_[0] != '\0') unlink(temporaryName_);
    temporaryName_[0] = '\0';
}

}  // namespace imagelib
