#pragma once
// The files the command writes: outputs claimed before any work is done, so that
// nothing is ever written over, and the standard streams through files of their
// own (the library's calls take file names).
#include <string>

namespace tool {

// The system's text for an error code, starting in lower case: "permission denied".
std::string SystemErrorText(int code);

enum class Claim {
    Claimed,  // created, empty, by this call: the output is ours to write
    Exists,   // something is there already
    Failed,   // the name cannot be created: `error` says why
};

// Creates `path` empty and exclusively: two runs at once cannot both claim it.
Claim ClaimOutput(const std::string& path, std::string& error);

// True when `path` is something other than a regular file or folder (a device, a
// pipe), which is written to rather than replaced.
bool IsStreamTarget(const std::string& path);

// A folder of its own in the system's temporary folder, removed with what it
// holds when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Standard input, to its end, into a new file; false with `error` set.
bool SaveStandardInput(const std::string& path, std::string& error);
// The file's bytes onto standard output, flushed; false with `error` set (a full
// device, a closed pipe).
bool CopyToStandardOutput(const std::string& path, std::string& error);
// Flushes standard output; false with `error` set when anything written to it
// failed and was not reported yet.
bool FinishStandardOutput(std::string& error);

}  // namespace tool
