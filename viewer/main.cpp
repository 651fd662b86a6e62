// The picture viewer. Without arguments it shows its embedded picture (see
// embedded_run.cpp); with files or folders it shows those (browser.cpp).
#include <clocale>
#include <cstdio>
#include <cstring>

#include "imagelib/imagelib.h"
#include "viewer/browser.h"
#include "viewer/embedded_run.h"
#include "viewer/options.h"

namespace {
constexpr int kUsageError = 2;

// The titles are UTF-8 ("—", "×"); a window system converts them by the
// character type of the locale, which must then be UTF-8: the user's when it
// is, else C.UTF-8.
void UseUtf8Characters() {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (chosen == nullptr ||
        (std::strstr(chosen, "UTF-8") == nullptr && std::strstr(chosen, "utf8") == nullptr))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}
}  // namespace

int main(int argc, char** argv) {
    const viewer::Options options = viewer::ParseOptions(argc, argv);
    switch (options.action) {
        case viewer::Options::Action::ShowEmbedded: viewer::RunEmbedded();
        case viewer::Options::Action::Help:
            std::fputs(viewer::HelpText().c_str(), stdout);
            return 0;
        case viewer::Options::Action::Version:
            std::printf("viewer %s\n", IMAGELIB_VIEWER_VERSION);
            return 0;
        case viewer::Options::Action::UsageError:
            std::fprintf(stderr, "viewer: %s\nTry 'viewer --help'.\n", options.problem.c_str());
            return kUsageError;
        case viewer::Options::Action::ShowFiles: break;
    }
    UseUtf8Characters();
    EndProgram(viewer::RunBrowser(options.paths, options.recursive));
}
