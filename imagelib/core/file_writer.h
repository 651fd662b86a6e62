#pragma once
// The one way the library writes files: checked and atomic. The bytes go to a new
// temporary file in the target's folder, which replaces the target only once every
// write and the close have succeeded; on any failure it is removed again, so an
// earlier file stays as it was and nothing partial is left behind.
#include <cstddef>
#include <cstdint>

namespace imagelib {

class FileWriter {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Longer paths fail, as the system's calls would refuse them anyway.
    static constexpr std::size_t kMaxPathLength = 4096;

    // Creates the temporary file (permissions 0666 less the umask, as for any new
    // file). A null or empty name, or a folder that cannot take a new file, leaves
    // the writer failed from the start.
    explicit FileWriter(const char* fileName);
    // Removes the temporary file unless Commit succeeded.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Buffered: small pieces collect in the buffer, large ones go straight to the
    // file. False once anything has failed; later calls do nothing.
    bool Append(const void* bytes, std::size_t count);
    // Writes what is buffered, closes the file and renames it over the target.
    // True only if all of it, and everything before, succeeded.
    bool Commit();

    bool Failed() const { return failed_; }

private:
    bool CreateTemporary();
    bool Flush();
    bool WriteAll(const uint8_t* bytes, std::size_t count);
    void Discard();

    const char* target_;
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
    std::size_t used_ = 0;
    char temporaryName_[kMaxPathLength];
    uint8_t buffer_[kBufferSize];
};

// The whole file in one call: a FileWriter that appends count bytes and commits.
bool WriteFileAtomically(const char* fileName, const void* bytes, std::size_t count);

}  // namespace imagelib
