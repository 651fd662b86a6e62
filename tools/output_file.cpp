/*
 * Creates output files without replacing existing ones and passes the standard streams through
 * files on disk. ClaimOutput and the stream functions leave the reason for a failure in error,
 * worded by SystemErrorText. CopyStream copies in both directions and shares
 * standardOutputReported with FinishStandardOutput, so a broken standard output yields one
 * message.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "tools/command_line.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

// Set once a failed write to standard output has been reported, which is then
// not reported again when the command ends.
bool standardOutputReported = false;

// unique_ptr skips its deleter for null, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return FilePtr(_wfopen(Utf8Path(path).c_str(), wideMode.c_str()));
#else
    return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

bool CopyStream(std::FILE* from, std::FILE* to, std::string& error, const char* what) {
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, from)) > 0;) {
        if (std::fwrite(chunk, 1, got, to) != got) {
            error = std::string("cannot write ") + what + ": " + SystemErrorText(errno);
            standardOutputReported = standardOutputReported || to == stdout;
            return false;
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(from) != 0) {
        error = "cannot read: " + SystemErrorText(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string SystemErrorText(int code) {
    // Code 0 comes up when FinishStandardOutput finds the error mark of an earlier write but its
    // own flush sets no errno.
    std::string text = code != 0 ? std::strerror(code) : "the write failed";
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    return text;
}

Claim ClaimOutput(const std::string& path, std::string& error) {
#if defined(_WIN32)
    const int fd = _wopen(Utf8Path(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
#else
    // O_EXCL makes the existence test and the creation one step, so of two runs only one gets a
    // descriptor and the other sees EEXIST.
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (fd >= 0) {
#if defined(_WIN32)
        _close(fd);
#else
        close(fd);
#endif
        return Claim::Claimed;
    }
    if (errno == EEXIST) return Claim::Exists;
    error = "cannot write " + path + ": " + SystemErrorText(errno);
    return Claim::Failed;
}

bool IsStreamTarget(const std::string& path) {
    std::error_code ignored;
    // status follows links, so a link to a device counts as the device; a missing path gives
    // false.
    const fs::file_status status = fs::status(Utf8Path(path), ignored);
    return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

ScratchFolder::ScratchFolder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return;
    std::mt19937_64 random(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::random_device{}());
    // create_directory returns false when the name is taken, and the next random name is tried.
    // After 100 failures path_ stays empty, which Made() reports.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "imagelib-%016llx",
                      static_cast<unsigned long long>(random()));
        const fs::path folder = base / name;
        if (fs::create_directory(folder, error) && !error) {
            path_ = Utf8Name(folder);
            return;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(Utf8Path(path_), ignored);
}

// Needs Made(): with an empty path_ the result would be relative to the working directory.
std::string ScratchFolder::File(const std::string& name) const {
    return Utf8Name(Utf8Path(path_) / Utf8Path(name));
}

bool SaveStandardInput(const std::string& path, std::string& error) {
    const FilePtr file = OpenFile(path, "wb");
    if (!file) {
        error = "cannot keep standard input: " + SystemErrorText(errno);
        return false;
    }
    SetBinaryMode(stdin);
    if (!CopyStream(stdin, file.get(), error, "a scratch file")) return false;
    // fwrite may only have filled the buffer, so a full disk can first show here; FileCloser drops
    // the result of fclose.
    if (std::fflush(file.get()) != 0) {
        error = "cannot keep standard input: " + SystemErrorText(errno);
        return false;
    }
    return true;
}

bool CopyToStandardOutput(const std::string& path, std::string& error) {
    const FilePtr file = OpenFile(path, "rb");
    if (!file) {
        error = "cannot read the converted picture: " + SystemErrorText(errno);
        return false;
    }
    SetBinaryMode(stdout);
    return CopyStream(file.get(), stdout, error, "standard output") && FinishStandardOutput(error);
}

bool FinishStandardOutput(std::string& error) {
    // Cleared so that a stale code from an unrelated call is not reported as the cause.
    errno = 0;
    // The flush can succeed although an earlier write failed, hence the ferror test as well.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    if (standardOutputReported) return true;
    standardOutputReported = true;
    error = "cannot write standard output: " + SystemErrorText(errno);
    return false;
}

}  // namespace tool
