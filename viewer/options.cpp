/*
 * Parses the command line in one pass from left to right and supplies the help text. Help, version
 * and an unknown option return at once, so the first of them decides and the paths gathered before
 * it are dropped. Otherwise the result carries the paths in their given order.
 */
#include "viewer/options.h"

#include <string_view>

namespace viewer {

Options ParseOptions(int argc, const char* const* argv) {
    Options options;
    // The default action, ShowEmbedded, stands only here, when there is no argument at all.
    if (argc <= 1) return options;
    options.action = Options::Action::ShowFiles;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An empty argument and a lone "-" are shorter than two characters and count as paths.
        // After "--" everything does: "-- -r" names a file "-r".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.paths.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            return {Options::Action::Help, {}, {}};
        } else if (argument == "--recursive" || argument == "-r") {
            // The flag holds for the whole run, so it may also follow the folders it applies to.
            options.recursive = true;
        } else if (argument == "--version" || argument == "-V") {
            return {Options::Action::Version, {}, {}};
        } else {
            // Options are compared whole, so joined letters such as "-rh" end up here as one
            // unknown option.
            return {
                Options::Action::UsageError, {}, "unknown option '" + std::string(argument) + "'"};
        }
    }
    // Reached with options alone: "viewer -r" is a usage error and does not show the embedded
    // picture.
    if (options.paths.empty()) return {Options::Action::UsageError, {}, "no picture given"};
    return options;
}

// The key table here repeats what CommandForKey does, and the option list what ParseOptions
// accepts; a change there needs one here. Status 2 is main's kUsageError.
std::string HelpText() {
    return "Usage: viewer [--recursive] [FILE|FOLDER]...\n"
           "Shows pictures one at a time, each in a window of its size (a picture larger\n"
           "than the display is scaled down to fit), upright and in the display's colours.\n"
           "A folder gives its pictures in name order. With no argument the viewer shows\n"
           "its own picture.\n"
           "\n"
           "Keys:\n"
           "  Right, Space, PageDown   next picture\n"
           "  Left, Backspace, PageUp  previous picture\n"
           "  Home, End                first, last picture\n"
           "  +, =  and  -             zoom in and out (the mouse wheel: around the pointer)\n"
           "  0                        fit into the window\n"
           "  1                        1:1 or fitted\n"
           "  arrows, dragging         move a picture larger than the window\n"
           "  f, F11                   fullscreen or a window again\n"
           "  r, R                     turn the view a quarter clockwise, anticlockwise\n"
           "  Space                    pause or go on, while an animation plays\n"
           "  Escape, q                quit (so does the window's close button)\n"
           "\n"
           "Without a display the titles go to standard output and the keys are read\n"
           "from standard input; the run ends at its end.\n"
           "\n"
           "Options:\n"
           "  -r, --recursive  folders' subfolders too\n"
           "  -h, --help       this text\n"
           "  -V, --version    the version\n"
           "\n"
           "Exit status: 0 when every picture shown could be read, 1 when one could not,\n"
           "2 for a usage error.\n";
}

}  // namespace viewer
