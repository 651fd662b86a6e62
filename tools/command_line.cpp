#include "tools/command_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace tool {

void ReportFailure(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "imagelib: %s: %s\n", file.c_str(), why.c_str());
}

int UsageError(const std::string& why) {
    std::fprintf(stderr, "imagelib: %s\nTry 'imagelib --help'.\n", why.c_str());
    return kUsage;
}

bool FileExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool ReadAll(const std::string& path, std::string& bytes) {
    struct Closer {
        void operator()(std::FILE* file) const {
            if (file != stdin) std::fclose(file);
        }
    };
    const bool fromStdin = path.empty() || path == "-";
    const std::unique_ptr<std::FILE, Closer> file(fromStdin ? stdin : std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        bytes.append(chunk, got);
    return std::ferror(file.get()) == 0;
}

}  // namespace tool
