// The imagelib command: the library's loaders, size query, savers and Base64 codec
// from the shell.   imagelib info|convert|formats|base64 ...
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/output_file.h"

namespace {

// The commands listed here are matched by hand in Run, so a new one needs an entry in both places.
constexpr const char* kHelp =
    "Usage: imagelib COMMAND [OPTIONS] ...\n"
    "\n"
    "  info [--json] [--decode] FILE...\n"
    "      format, width, height, channels and size of each picture\n"
    "  convert IN OUT [--quality N] [--force]\n"
    "      converts IN into the format OUT's extension names\n"
    "  convert IN - --to FORMAT\n"
    "      converts IN onto standard output\n"
    "  convert --to FORMAT --out DIR [--recursive] [--jobs N] FILE|FOLDER...\n"
    "      converts many files on all cores into DIR\n"
    "  formats [--json]\n"
    "      the formats this build reads and writes\n"
    "  base64 encode|decode [FILE]\n"
    "      Base64 of FILE (or standard input) on standard output\n"
    "\n"
    "- is standard input (and, with --to, standard output). 'imagelib COMMAND --help'\n"
    "tells a command's options. Nothing is written over an existing file unless\n"
    "--force is given.\n"
    "Exit status: 0 success, 1 when anything failed, 2 for a usage error.\n";

// Picks the command by the first argument and returns its exit status. The command gets only the
// arguments after its own name, so a --help further along is left for that command to answer.
int Run(const std::vector<std::string>& arguments) {
    // This test must come first, since front and begin() + 1 below need at least one argument.
    if (arguments.empty()) return tool::UsageError("no command given");
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "--help" || command == "-h") return tool::ShowHelp(kHelp);
    if (command == "--version" || command == "-V") {
        std::puts(tool::kVersion);
        return tool::kSuccess;
    }
    if (command == "info") return tool::RunInfo(rest);
    if (command == "convert") return tool::RunConvert(rest);
    if (command == "formats") return tool::RunFormats(rest);
    if (command == "base64") return tool::RunBase64(rest);
    return tool::UsageError("unknown command '" + command + "'");
}

}  // namespace

// The status is settled in two steps: the command's own result, then whether standard output could
// be finished.
int main(int argc, char** argv) {
#if defined(SIGPIPE)
    // A closed pipe fails the write, which is then reported, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int code = Run(std::vector<std::string>(argv + 1, argv + argc));
    std::string error;
    // RunFormats and RunInfo ignore what printf returns, so a failed write is not noticed there.
    // This check comes after the command has printed everything, and its failure replaces whatever
    // status the command gave: a run that returned kSuccess still ends with kFailure.
    if (!tool::FinishStandardOutput(error)) {
        std::fprintf(stderr, "imagelib: %s\n", error.c_str());
        code = tool::kFailure;
    }
    return code;
}
