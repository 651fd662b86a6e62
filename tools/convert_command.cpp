// imagelib convert IN OUT [--quality N] [--force]
// imagelib convert --to FORMAT --out DIR [--quality N] [--force] [--jobs N] FILE...
// The format comes from the output's extension. Many files are converted on all
// cores, with a progress bar when standard error is a terminal.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/imagelib.h"
#include "tools/command_line.h"

namespace tool {
namespace {

struct Options {
    // 0 means not given; a given value is 1 to 100.
    int32_t quality = 0;
    bool force = false;
    unsigned jobs = 0;  // 0: one per core
    std::string to, outDir;
    std::vector<std::string> files;
};

// Converts one file; on failure `error` says why.
bool ConvertOne(const std::string& in, const std::string& out, const Options& options,
                std::string& error) {
    if (!options.force && FileExists(out)) {
        error = "output " + out + " exists (--force replaces it)";
        return false;
    }
    int32_t channels = 0;
    // The picture is loaded as RGBA whatever the file holds, so the file's own channel count
    // decides whether alpha is saved: 2 and 4 count as having it, 1 and 3 do not. When the query
    // fails, alpha stays false and the load below decides.
    const bool alpha = GetImageFileInfo(in.c_str(), nullptr, nullptr, &channels) == 1 &&
                       (channels == 2 || channels == 4);
    ImageHeader* image = LoadRGBAFile(in.c_str());
    if (image == nullptr) {
        error = GetLastImageMessage();
        return false;
    }
    // SaveImageFile answers -1 for success, unlike the size query's 1.
    const bool saved = SaveImageFile(image, out.c_str(), options.quality, alpha) == -1;
    DestroyImage(image);
    if (!saved) error = GetLastImageMessage();
    return saved;
}

// Draws the bar by overwriting one terminal line; when stderr is no terminal, only the failure
// lines are written. It has no lock of its own: ConvertMany calls both methods with its mutex
// held.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}

    void Finished(std::size_t done) {
        if (!shown_) return;
        constexpr std::size_t kWidth = 30;
        // Integer division rounds down: 7 of 20 files fill 7 × 30 / 20 = 10 of the 30 places, and
        // only the last file completes the bar.
        const std::size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), done, total_);
        if (done == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // A failure line, on a line of its own above the bar.
    void Failure(const std::string& file, const std::string& why) {
        if (shown_) std::fputs("\r\033[K", stderr);
        ReportFailure(file, why);
    }

private:
    std::size_t total_;
    bool shown_;
};

int ConvertMany(const Options& options) {
    std::error_code ignored;
    std::filesystem::create_directories(Utf8Path(options.outDir), ignored);
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, hence the lower bound of 1. More workers than files would
    // find nothing to do, so 8 jobs for 3 files start 3 threads.
    const unsigned workers = std::max(1u, std::min<unsigned>(options.jobs ? options.jobs : cores,
                                                             unsigned(options.files.size())));
    std::atomic<std::size_t> next{0}, failed{0};
    std::size_t done = 0;
    std::mutex lock;
    Progress progress(options.files.size());
    const auto work = [&] {
        // Each next++ hands out an index once, so no two workers take the same list entry, and a
        // slow file does not hold up the others.
        for (std::size_t i; (i = next++) < options.files.size();) {
            const std::string& in = options.files[i];
            // The extension is appended as text after the stem, so earlier dots survive: a/b.c.png
            // converted to jpg in out becomes out/b.c.jpg.
            const std::string out =
                Utf8Name(Utf8Path(options.outDir) / Utf8Path(in).stem()) + "." + options.to;
            std::string error;
            const bool converted = ConvertOne(in, out, options, error);
            // Taken only after the conversion, so files are converted in parallel while counts and
            // terminal lines are updated one at a time, a failure line and the bar after it
            // staying together.
            const std::lock_guard<std::mutex> guard(lock);
            if (!converted) {
                ++failed;
                progress.Failure(in, error);
            }
            progress.Finished(++done);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);
    // The workers refer to locals of this function, so it must not return before they have ended;
    // after the joins the counts are final.
    for (std::thread& thread : threads) thread.join();
    std::printf("converted %zu of %zu files to %s", options.files.size() - failed,
                options.files.size(), options.to.c_str());
    if (failed > 0) std::printf(", %zu failed", failed.load());
    std::printf("\n");
    return failed == 0 ? kSuccess : kFailure;
}

// Takes a whole decimal number within low to high. 12x stops at the x and is refused; empty text
// needs its own test, since strtol then leaves end at the terminator. An overflow gives the limit
// of long, which the callers' ranges refuse.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

bool Parse(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    for (std::size_t i = 0; i < arguments.size() && error.empty(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        long number = 0;
        if (argument == "--force") {
            options.force = true;
        } else if (argument == "--quality" || argument == "--jobs" || argument == "--to" ||
                   argument == "--out") {
            // Each path advances i at most once: when a quality is refused, the --jobs test fails
            // before its own ++i, and the error is set.
            if (!hasValue)
                error = argument + " needs a value";
            else if (argument == "--to")
                options.to = arguments[++i];
            else if (argument == "--out")
                options.outDir = arguments[++i];
            else if (argument == "--quality" && ParseNumber(arguments[++i], 1, 100, number))
                options.quality = int32_t(number);
            else if (argument == "--jobs" && ParseNumber(arguments[++i], 1, 1024, number))
                options.jobs = unsigned(number);
            else
                error = argument + " takes a number (quality 1 to 100, jobs 1 to 1024)";
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option '" + argument + "'";
        } else {
            options.files.push_back(argument);
        }
    }
    if (!error.empty()) return false;
    const bool many = !options.to.empty() || !options.outDir.empty();
    if (many && (options.to.empty() || options.outDir.empty()))
        error = "convert --to FORMAT and --out DIR go together";
    else if (many && options.files.empty())
        error = "convert --to needs at least one FILE";
    else if (!many && options.files.size() != 2)
        error = "convert takes IN and OUT";
    return error.empty();
}

}  // namespace

int RunConvert(const std::vector<std::string>& arguments) {
    Options options;
    std::string error;
    if (!Parse(arguments, options, error)) return UsageError(error);
    // Parse has made sure that --to comes with --out and at least one file; otherwise files holds
    // exactly IN and OUT.
    if (!options.to.empty()) return ConvertMany(options);
    if (!ConvertOne(options.files[0], options.files[1], options, error)) {
        ReportFailure(options.files[0], error);
        return kFailure;
    }
    return kSuccess;
}

}  // namespace tool
