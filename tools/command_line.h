#pragma once
// What every subcommand of the imagelib tool shares: its exit codes, its error
// lines and the small file helpers.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tool {

enum ExitCode : int {
    kSuccess = 0,
    kFailure = 1,  // a file could not be read, converted or written
    kUsage = 2,    // the command line was wrong
};

constexpr const char* kVersion = "imagelib 1.0.0";

// "imagelib: <file>: <why>" on stderr.
void ReportFailure(const std::string& file, const std::string& why);
// "imagelib: <why>" and "Try 'imagelib --help'." on stderr; returns kUsage.
int UsageError(const std::string& why);

// File names are UTF-8 (the library's calls take them so on every system).
std::filesystem::path Utf8Path(const std::string& name);
std::string Utf8Name(const std::filesystem::path& path);

bool FileExists(const std::string& path);
// The file's size in bytes, or -1.
long long FileSize(const std::string& path);
// The whole file, or the whole of standard input for an empty path or "-".
bool ReadAll(const std::string& path, std::string& bytes);
// The extensions of an ImageFormatInfo, ".jpg .jpeg", one by one, with their dots.
std::vector<std::string> SplitExtensions(const std::string& extensions);
// Bytes through the stream unchanged (Windows would turn line ends).
void SetBinaryMode(std::FILE* stream);

// What the help of each subcommand says.
extern const char* const kInfoHelp;
extern const char* const kConvertHelp;
extern const char* const kBase64Help;
extern const char* const kFormatsHelp;
// Prints a subcommand's help on standard output; returns kSuccess.
int ShowHelp(const char* text);

int RunInfo(const std::vector<std::string>& arguments);
int RunConvert(const std::vector<std::string>& arguments);
int RunBase64(const std::vector<std::string>& arguments);
int RunFormats(const std::vector<std::string>& arguments);

}  // namespace tool
