// The imagelib command: the library's loaders, size query, savers and Base64 codec
// from the shell.   imagelib info|convert|base64 ...
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command_line.h"

namespace {

// Nothing ties this text to the option parsing in the subcommands, so a change there needs one
// here.
constexpr const char* kHelp =
    "Usage: imagelib COMMAND [OPTIONS] ...\n"
    "\n"
    "  info [--json] [--decode] FILE...\n"
    "      format, width, height, channels and size of each picture\n"
    "  convert IN OUT [--quality N] [--force]\n"
    "      converts IN into the format OUT's extension names\n"
    "  convert --to FORMAT --out DIR [--quality N] [--force] [--jobs N] FILE...\n"
    "      converts many files on all cores into DIR\n"
    "  base64 encode|decode [FILE]\n"
    "      Base64 of FILE (or standard input) on standard output\n"
    "\n"
    "Formats written: png, tga, bmp, jpg/jpeg, qoi, webp, avif, jxl.\n"
    "Nothing is written over an existing file unless --force is given.\n"
    "Exit status: 0 success, 1 when anything failed, 2 for a usage error.\n";

}  // namespace

// Dispatches on the first word and hands the subcommand only what follows it: imagelib base64
// encode a.png calls RunBase64 with encode and a.png. The subcommand's return value becomes the
// exit status.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Has to come first, as front() of an empty vector is undefined.
    if (arguments.empty()) return tool::UsageError("no command given");
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // Recognised only as the first word: imagelib info --help reaches RunInfo, which refuses it as
    // an unknown option.
    if (command == "--help" || command == "-h") {
        std::fputs(kHelp, stdout);
        return tool::kSuccess;
    }
    if (command == "--version") {
        std::puts(tool::kVersion);
        return tool::kSuccess;
    }
    if (command == "info") return tool::RunInfo(rest);
    if (command == "convert") return tool::RunConvert(rest);
    if (command == "base64") return tool::RunBase64(rest);
    return tool::UsageError("unknown command '" + command + "'");
}
