// The picture viewer. Without arguments it shows its embedded picture (see
// embedded_run.cpp); with files or folders it shows those (browser.cpp).
#include <cstdio>

#include "imagelib/imagelib.h"
#include "viewer/browser.h"
#include "viewer/embedded_run.h"
#include "viewer/options.h"

namespace {
constexpr int kUsageError = 2;
}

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
    EndProgram(viewer::RunBrowser(options.paths));
}
