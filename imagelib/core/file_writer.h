#pragma once
// The one way the library writes files: checked and atomic. The bytes go to a new
// temporary file beside the target, which replaces the target only once every
// write and the close have succeeded; on any failure it is removed again, so an
// earlier file stays as it was and nothing partial is left behind.
//
// The target keeps the protection fopen(name, "wb") would keep:
// - a target the caller may not write is refused, and stays as it was;
// - the replacement gets the earlier file's permissions (less the set-user and
//   set-group bits, which any write clears) and, where the process may, its owner
//   and group; a new file gets 0666 less the umask;
// - a symlink is written through: the file it leads to is replaced (the temporary
//   file goes beside that file), the link stays;
// - a file with more than one hard link is rewritten in place, so that every name
//   still shows the same file: the bytes collect in the temporary file first (a
//   failure before the commit leaves the file as it was), then the commit copies
//   them over the file. That copy is not atomic: if it fails (a full disk) the
//   file is left partly written;
// - a file in a folder the caller may not add to is rewritten in place the same
//   way, its bytes staged in an unnamed file in TMPDIR (or /tmp);
// - a target that is no regular file (a pipe, a device) is written to directly; a
//   FIFO nobody reads is refused at once rather than waited on, and a write to a
//   pipe whose reader has gone fails without raising SIGPIPE in the process.
// Access lists and extended attributes are not carried over to a replacement.
//
// On Windows (file_writer_win32.cpp) the names are UTF-8 and the same rules hold
// in that system's terms: a read-only target, or one whose access list denies
// the caller writing, is refused; the replacement (MoveFileExW) gets the earlier
// file's hidden, system, archive and not-indexed attributes; a symbolic link is
// written through; a file with more than one hard link is rewritten in place; a
// device (NUL) is written to directly.
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstddef>
#include <cstdint>

namespace imagelib {

class FileWriter {
public:
    // The buffer within the writer; once the pieces outgrow it, a save takes a
    // larger one from the heap where it can, as the page cache takes a few large
    // writes much faster than many small ones. (Not before: a file written in one
    // piece needs none, and an encoder running meanwhile keeps the heap's blocks.)
    static constexpr std::size_t kBufferSize = 64 * 1024;
    static constexpr std::size_t kLargeBufferSize = 1024 * 1024;
    // Longer paths fail, as the system's calls would refuse them anyway.
    static constexpr std::size_t kMaxPathLength = 4096;

    // Follows the name's symlinks, checks that the target may be written and
    // creates the temporary file. A null or empty name, a target the caller may
    // not write, or a folder that cannot take a new file leaves the writer failed
    // from the start.
    explicit FileWriter(const char* fileName);
    // Removes the temporary file unless Commit succeeded.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Buffered: small pieces collect in the buffer, large ones go straight to the
    // file. False once anything has failed; later calls do nothing.
    bool Append(const void* bytes, std::size_t count);
    // Bytes made in the writer's buffer piece by piece, in place of Appends of them:
    // make(room, size) writes at most `size` bytes (never fewer than kLeastRoom) at
    // `room` and returns how many, 0 once it has no more. For `expected` bytes of
    // kOverlapLeast or more, the pieces are made on a second thread while this one
    // writes the piece before (all on this thread where none can be started), so
    // `make` must not rely on the thread it runs on. False once anything has failed.
    static constexpr std::size_t kLeastRoom = 64;
    static constexpr std::size_t kOverlapLeast = 2 * kLargeBufferSize;
    template <typename Make>
    bool AppendMade(std::size_t expected, Make& make) {
        return AppendMade(expected, &make, [](void* maker, uint8_t* room, std::size_t size) {
            return (*static_cast<Make*>(maker))(room, size);
        });
    }

    // Writes what is buffered, closes the file and renames it over the target (or
    // copies it over a hard-linked one). True only if all of it, and everything
    // before, succeeded.
    bool Commit();

    bool Failed() const { return failed_; }

private:
    struct Handover;
    using MakeFunction = std::size_t (*)(void* maker, uint8_t* room, std::size_t size);
    bool AppendMade(std::size_t expected, void* maker, MakeFunction make);
    bool MakeHere(void* maker, MakeFunction make);
    void MakeHalves(Handover& handover, void* maker, MakeFunction make);
    void WriteHalves(Handover& handover);

    void TakeLargeBuffer();
    bool Open(const char* fileName);
#if defined(_WIN32)
    bool CreateTemporary(uint32_t earlierAttributes);  // 0: a new file
#else
    bool CreateTemporary(const struct stat* earlier);
#endif
    bool Flush();
    bool WriteAll(int fd, const uint8_t* bytes, std::size_t count);
    // A buffer's worth of bytes to the file, whose write-back then starts.
    bool WritePiece(const uint8_t* bytes, std::size_t count);
    void StartWriteBack();  // of the bytes written so far
    bool PutInPlace();
    bool CopyOverTarget();
    void Discard();

    int fd_ = -1;
    int targetFd_ = -1;    // a hard-linked target, open for the copy at the commit
    bool stream_ = false;  // a pipe or a device, written to directly
    bool failed_ = false;
    bool committed_ = false;
#if defined(_WIN32)
    uint32_t keptAttributes_ = 0;  // given to the replacement before it is moved
#endif
    std::size_t used_ = 0;
    // Write-back is started in whole blocks of this many bytes, a multiple of any
    // page size.
    static constexpr uint64_t kWriteBackBlock = 64 * 1024;
    uint64_t written_ = 0;       // bytes written to fd_ so far
    uint64_t writeBackEnd_ = 0;  // the write-back of the bytes before has been started
    uint8_t* buffer_ = ownBuffer_;
    std::size_t capacity_ = kBufferSize;
    char target_[kMaxPathLength];  // the file the name leads to, symlinks followed
    char temporaryName_[kMaxPathLength];
    uint8_t ownBuffer_[kBufferSize];
};

// The whole file in one call: a FileWriter that appends count bytes and commits.
bool WriteFileAtomically(const char* fileName, const void* bytes, std::size_t count);

}  // namespace imagelib
