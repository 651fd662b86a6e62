#pragma once
// The viewer's command line.
#include <string>
#include <vector>

namespace viewer {

struct Options {
    enum class Action { ShowEmbedded, ShowFiles, Help, Version, UsageError };
    Action action = Action::ShowEmbedded;
    std::vector<std::string> paths;  // ShowFiles
    std::string problem;             // UsageError: what was wrong
    bool recursive = false;          // ShowFiles: folders' subfolders too
};

// argv[0] is the program; no further argument shows the embedded picture.
Options ParseOptions(int argc, const char* const* argv);

// The text of --help.
std::string HelpText();

}  // namespace viewer
