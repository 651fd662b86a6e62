/*
 * Gives the subcommands their common messages, path conversions, file queries and input reading.
 * Names travel as UTF-8 strings and become paths only where std::filesystem is called. The file
 * queries take an error code and fold a failure into their result, and the functions that print a
 * usage error or a help text return the exit code to pass on.
 */
#include "tools/command_line.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tool {

void ReportFailure(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "imagelib: %s: %s\n", file.c_str(), why.c_str());
}

int UsageError(const std::string& why) {
    std::fprintf(stderr, "imagelib: %s\nTry 'imagelib --help'.\n", why.c_str());
    return kUsage;
}

std::filesystem::path Utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// A dangling link counts too: writing would replace it.
bool FileExists(const std::string& path) {
    std::error_code error;
    // Only a definite "not found" counts as absent: a status that cannot be read has another type,
    // so the name is taken as in use.
    return std::filesystem::symlink_status(Utf8Path(path), error).type() !=
           std::filesystem::file_type::not_found;
}

long long FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(Utf8Path(path), error);
    return error ? -1 : static_cast<long long>(size);
}

// Appends to `bytes` without clearing it; after a read error the part that came before it stays
// there.
bool ReadAll(const std::string& path, std::string& bytes) {
    struct Closer {
        void operator()(std::FILE* file) const {
            if (file != stdin) std::fclose(file);
        }
    };
    const bool fromStdin = path.empty() || path == "-";
    if (fromStdin) SetBinaryMode(stdin);
    const std::unique_ptr<std::FILE, Closer> file(fromStdin ? stdin
                                                            : std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        bytes.append(chunk, got);
    // fread returns 0 at the end and on an error alike, and ferror tells them apart.
    return std::ferror(file.get()) == 0;
}

// ".jpg .jpeg" is cut at 4, then at its end, 10, which moves `at` to 11 and ends the loop. Two
// spaces in a row would give an empty piece.
std::vector<std::string> SplitExtensions(const std::string& extensions) {
    std::vector<std::string> split;
    for (std::size_t at = 0; at < extensions.size();) {
        std::size_t end = extensions.find(' ', at);
        if (end == std::string::npos) end = extensions.size();
        split.push_back(extensions.substr(at, end - at));
        at = end + 1;
    }
    return split;
}

void SetBinaryMode(std::FILE* stream) {
#if defined(_WIN32)
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

int ShowHelp(const char* text) {
    std::fputs(text, stdout);
    return kSuccess;
}

}  // namespace tool
