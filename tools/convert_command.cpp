// imagelib convert IN OUT [--quality N] [--force] [--fit WxH] [--keep-orientation]
//                         [--keep-colours]
// imagelib convert IN - --to FORMAT            (standard output)
// imagelib convert --to FORMAT --out DIR [--recursive] [--jobs N] FILE|FOLDER...
// The picture is turned upright and converted to sRGB unless asked otherwise, and
// the input's EXIF block is carried over where the output's format holds one; a
// damaged one is written as far as it decodes, with a warning and exit code 1.
// The format comes from the output's extension, or --to. Nothing is written over
// an existing file unless --force is given: outputs are claimed before the work.
// Many files are converted on all cores, with a progress bar when standard error
// is a terminal.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/imagelib.h"
#include "tools/arguments.h"
#include "tools/batch_plan.h"
#include "tools/command_line.h"
#include "tools/exif_carry.h"
#include "tools/output_file.h"

namespace tool {

const char* const kConvertHelp =
    "Usage: imagelib convert IN OUT [OPTIONS]\n"
    "       imagelib convert IN - --to FORMAT [OPTIONS]\n"
    "       imagelib convert --to FORMAT --out DIR [OPTIONS] FILE|FOLDER...\n"
    "Converts IN into the format OUT's extension names (or FORMAT); - as IN is\n"
    "standard input, - as OUT with --to standard output. With --out every FILE is\n"
    "converted into DIR under its own name, on all cores.\n"
    "\n"
    "  --quality N        1 to 100, for the lossy formats (default: the format's own)\n"
    "  --force            replace existing files; in a batch the last input of a\n"
    "                     name wins\n"
    "  --to FORMAT        png, .png or PNG: see 'imagelib formats'\n"
    "  --out DIR          the folder a batch writes into\n"
    "  --recursive        a FOLDER's subfolders too, kept under DIR\n"
    "  --fit WxH          the picture made to fit into W x H, its shape kept\n"
    "  --keep-orientation the pixels as stored, not turned upright\n"
    "  --keep-colours     the pixels' colours as stored, not converted to sRGB\n"
    "  --jobs N           1 to 1024 files at once (default: one per core)\n";

namespace {

// Each name with whether it takes a value. A name missing here is refused as unknown before
// ParseValues can look for it, so a new option needs an entry here as well as its handling there.
constexpr OptionSpec kSpecs[] = {
    {"quality", true},       {"jobs", true},   {"to", true},         {"out", true},
    {"fit", true},           {"force", false}, {"recursive", false}, {"keep-orientation", false},
    {"keep-colours", false},
};

struct Options {
    // 0 means that --quality was not given, as the range it accepts starts at 1.
    int32_t quality = 0;
    bool force = false;
    bool recursive = false;
    // Both conversions are on from the start and the --keep options clear their bits; the two
    // sizes stay 0 unless --fit sets them.
    ImageLoadOptions load{kLoadApplyOrientation | kLoadConvertToSrgb, 0, 0};
    unsigned jobs = 0;  // 0: one per core
    std::string to;     // lower case, without a dot
    std::string outDir;
    std::vector<std::string> files;
};

bool IsFolder(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(Utf8Path(path), ignored);
}

// What became of one conversion.
enum class Outcome {
    Failed,   // nothing written; `error` says why
    Written,  // the output is complete
    Damaged,  // written as far as the input decodes; `error` names the damage
};

// The picture as the options ask: upright, in sRGB, into the --fit box. A picture
// the decoder had to patch is loaded as patched, and `damage` tells why.
ImageHeader* Load(const std::string& in, const Options& options, std::string& damage) {
    ImageLoadOptions strict = options.load;
    // The first try refuses damaged input, so a picture it returns is known to be whole. Only when
    // it fails is the file loaded a second time, with the flags as the user set them.
    strict.flags |= kLoadRefuseDamaged;
    if (ImageHeader* image = LoadRGBAFileWith(in.c_str(), &strict)) return image;
    // Read before the second load, which can replace the library's last message. A file that
    // cannot be loaded at all also gets here; the null from the second load then tells Convert
    // that it failed.
    damage = GetLastImageMessage();
    return LoadRGBAFileWith(in.c_str(), &options.load);
}

// Converts one file into `out`, which is claimed already or may be replaced.
Outcome Convert(const std::string& in, const std::string& out, const Options& options,
                std::string& error) {
    if (IsFolder(in)) {
        error = in + ": is a folder";
        return Outcome::Failed;
    }
    int32_t channels = 0;
    // The loaded picture is RGBA whatever the file held, so whether alpha is worth saving is asked
    // of the file itself: 2 channels are grey with alpha, 4 are RGBA. If the query fails, the
    // picture is saved without alpha.
    const bool alpha = GetImageFileInfo(in.c_str(), nullptr, nullptr, &channels) == 1 &&
                       (channels == 2 || channels == 4);
    std::string damage;
    ImageHeader* image = Load(in, options, damage);
    if (image == nullptr) {
        error = in + ": " + GetLastImageMessage();
        return Outcome::Failed;
    }
    const bool upright = (options.load.flags & kLoadApplyOrientation) != 0;
    const EncoderExif exif(in, out, upright);
    errno = 0;
    const bool saved = SaveImageFile(image, out.c_str(), options.quality, alpha) == -1;
    // Kept at once, since the calls below may change errno before the message is made. It was
    // cleared before the save so that an older error is not reported as this one's.
    const int code = errno;
    CarriedPicture carried{0, 0, alpha, upright};
    GetImageInfo(image, &carried.width, &carried.height, nullptr, nullptr, nullptr, nullptr);
    DestroyImage(image);
    // A failure to carry the EXIF block fails the whole conversion even though the picture was
    // saved, and ConvertToFile then removes an output it had claimed.
    if (saved && !CarryExif(in, out, carried, error)) return Outcome::Failed;
    if (saved && damage.empty()) return Outcome::Written;
    if (saved) {
        error = in + ": damaged (" + damage + "), written as far as it decodes";
        return Outcome::Damaged;
    }
    const std::string why = GetLastImageMessage();
    // A failed write is told from other errors by the library's wording, so this text has to match
    // its message. It blames the output and adds the system's reason; any other error blames the
    // input.
    if (why.find("failed to write file") != std::string::npos)
        error = "cannot write " + out + ": " + SystemErrorText(code);
    else
        error = in + ": " + why;
    return Outcome::Failed;
}

// A file written only when it is new, unless --force is given: the name is
// claimed first, and given up again when the conversion fails.
Outcome ConvertToFile(const std::string& in, const std::string& out, const Options& options,
                      std::string& error) {
    // True only when this call claimed the name. It decides whether a failure may delete the
    // output, so it stays false for a file that was there before and for a stream target.
    bool claimed = false;
    if (IsFolder(out)) {
        error = "cannot write " + out + ": is a folder";
        return Outcome::Failed;
    }
    if (!IsStreamTarget(out)) {
        switch (ClaimOutput(out, error)) {
            case Claim::Claimed: claimed = true; break;
            case Claim::Exists:
                // With --force the switch is left without setting `claimed`: the file belongs to
                // the user and is not removed if the conversion fails.
                if (options.force) break;
                error = out + ": exists (--force replaces it)";
                return Outcome::Failed;
            case Claim::Failed: return Outcome::Failed;
        }
    }
    const Outcome outcome = Convert(in, out, options, error);
    std::error_code ignored;
    // A damaged result is kept, as it holds what could be decoded.
    if (outcome == Outcome::Failed && claimed) std::filesystem::remove(Utf8Path(out), ignored);
    return outcome;
}

Outcome ConvertToStandardOutput(const std::string& in, const Options& options, std::string& error) {
    // The picture is written to a file here first and copied out only when it is finished, so a
    // failed conversion puts nothing on standard output. The folder object has to outlive the
    // copy.
    const ScratchFolder scratch;
    if (!scratch.Made()) {
        error = "cannot make a scratch folder";
        return Outcome::Failed;
    }
    // The output's format follows from its extension, so the scratch file has to carry the one
    // from --to.
    const std::string converted = scratch.File("converted." + options.to);
    const Outcome outcome = Convert(in, converted, options, error);
    if (outcome == Outcome::Failed) return outcome;
    std::string copyError;
    // The conversion's own outcome is passed on, so a damaged picture is still copied out and
    // still reported. A failed copy replaces that message with its own.
    if (CopyToStandardOutput(converted, copyError)) return outcome;
    error = copyError;
    return Outcome::Failed;
}

// Draws the batch's bar and failure lines on standard error, which leaves standard output to the
// summary. It has no lock of its own: callers on several threads must take turns, as the workers
// in RunJobs do.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}

    void Finished(std::size_t done) {
        if (!shown_) return;
        constexpr std::size_t kWidth = 30;
        // Rounded down, so the bar is full only at the end: 7 of 20 gives 7 * 30 / 20 = 10 marks
        // and 20 dots. `done` must not exceed the total, or kWidth - filled would wrap around.
        const std::size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), done, total_);
        if (done == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // A failure line, on a line of its own above the bar.
    void Failure(const std::string& why) {
        // Back to the line's start and erase the bar, so that no rest of it trails the message.
        // The next call of Finished draws it again below, which is why RunJobs calls Failure
        // first.
        if (shown_) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "imagelib: %s\n", why.c_str());
    }

private:
    std::size_t total_;
    bool shown_;
};

// Each job counts once in written, failed or superseded, so these three add up to the number of
// jobs. With 10 jobs, 6 whole, 1 damaged, 2 failed and 1 superseded, written is 7 and damaged is
// 1.
struct Tally {
    std::size_t written = 0;
    std::size_t damaged = 0;  // written too
    std::size_t failed = 0;
    std::size_t superseded = 0;
};

void PrintSummary(const Tally& tally, std::size_t total, const std::string& format) {
    std::printf("converted %zu of %zu files to %s", tally.written, total, format.c_str());
    if (tally.damaged > 0) std::printf(" (%zu damaged)", tally.damaged);
    if (tally.failed > 0) std::printf(", %zu failed", tally.failed);
    if (tally.superseded > 0)
        std::printf(", %zu left out: a later file has the same output", tally.superseded);
    std::printf("\n");
}

// Runs the plan's jobs on the workers; refusals are reported first, by name.
Tally RunJobs(const std::vector<BatchJob>& jobs, const Options& options) {
    Tally tally;
    // Points into `jobs`, which the caller keeps alive and unchanged until the workers are joined.
    std::vector<const BatchJob*> work;
    Progress progress(jobs.size());
    std::size_t done = 0;
    // Jobs that will not run count as finished at once, so that `done` can reach the total that
    // ends the bar. No worker has started yet, so no lock is needed here.
    for (const BatchJob& job : jobs) {
        if (!job.refusal.empty()) {
            ++tally.failed;
            progress.Failure(job.input + ": " + job.refusal);
            progress.Finished(++done);
        } else if (job.superseded) {
            ++tally.superseded;
            progress.Finished(++done);
        } else {
            work.push_back(&job);
        }
    }
    const unsigned cores = std::thread::hardware_concurrency();
    // No more workers than files: 8 cores and 3 files give 3. hardware_concurrency may return 0
    // when the number is unknown, which then counts as one core.
    const unsigned workers =
        std::max(1u, std::min<unsigned>(options.jobs ? options.jobs : std::max(1u, cores),
                                        unsigned(work.size())));
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    const auto run = [&] {
        // The atomic increment hands each index to one worker only. A worker stops when it draws
        // an index past the end, so long files do not hold up the others.
        for (std::size_t i; (i = next++) < work.size();) {
            const BatchJob& job = *work[i];
            std::error_code ignored;
            // A folder walk keeps its subfolders in the output path, so the parent may not exist
            // yet.
            std::filesystem::create_directories(Utf8Path(job.output).parent_path(), ignored);
            std::string error;
            const Outcome outcome = ConvertToFile(job.input, job.output, options, error);
            // Taken after the conversion, so that files are converted in parallel while the tally,
            // `done` and the progress lines are touched by one worker at a time.
            const std::lock_guard<std::mutex> guard(lock);
            if (outcome == Outcome::Failed)
                ++tally.failed;
            else
                ++tally.written;
            if (outcome == Outcome::Damaged) ++tally.damaged;
            if (outcome != Outcome::Written) progress.Failure(error);
            progress.Finished(++done);
        }
    };
    std::vector<std::thread> threads;
    // `workers` is at least 1 even with nothing to do, so the empty list is checked here too.
    for (unsigned t = 0; t < workers && !work.empty(); ++t) threads.emplace_back(run);
    for (std::thread& thread : threads) thread.join();
    return tally;
}

int ConvertMany(const Options& options) {
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(options.outDir), error);
    // The path may exist without being a folder, hence the second check beside the error code.
    if (error || !IsFolder(options.outDir)) {
        std::fprintf(stderr, "imagelib: cannot write %s: %s\n", options.outDir.c_str(),
                     error ? error.message().c_str() : "not a folder");
        return kFailure;
    }
    const std::vector<BatchJob> jobs =
        PlanBatch({options.files, options.outDir, options.to, options.recursive, options.force});
    const Tally tally = RunJobs(jobs, options);
    PrintSummary(tally, jobs.size(), options.to);
    // Superseded files do not count as a failure, since --force asked for that; a damaged one
    // does, although it was written.
    return tally.failed == 0 && tally.damaged == 0 ? kSuccess : kFailure;
}

// The whole text must be one decimal number in the range: "80x" stops at the x and is refused.
// `value` is overwritten even when the result is false, so callers use it only on success.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // An empty text leaves `end` on the terminator as a full match does, so it is ruled out by
    // itself. errno catches numbers too large for a long, which strtol clamps.
    return !text.empty() && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// "800x600" (or "800X600"): two sides of at least 1.
bool ParseBox(const std::string& text, int32_t& width, int32_t& height) {
    // Split at the first x: "800x600" gives 800 and 600, while "800x600x2" leaves "600x2" for the
    // height and fails. The upper limit of 1 << 30 keeps both sides within int32_t, and the
    // outputs are set only when both are valid.
    const std::size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x), 1, 1 << 30, w) ||
        !ParseNumber(text.substr(x + 1), 1, 1 << 30, h))
        return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

// "png", ".png" and "PNG" alike: the extension without its dot, in lower case.
std::string NormalFormat(std::string format) {
    if (!format.empty() && format[0] == '.') format.erase(0, 1);
    for (char& c : format) c = char(std::tolower(static_cast<unsigned char>(c)));
    return format;
}

// The extensions this build writes, "png, tga, ...", and whether `format` is one.
bool WritesExtension(const std::string& format, std::string& known) {
    int32_t count = 0;
    const ImageFormatInfo* formats = GetImageFormats(&count);
    bool found = false;
    // Goes through the whole list even after a match, because `known` is to name every extension
    // in the error message. It is appended to, so the caller passes it empty.
    for (int32_t i = 0; i < count; ++i) {
        for (const std::string& extension : SplitExtensions(formats[i].extensions)) {
            known += (known.empty() ? "" : ", ") + extension.substr(1);
            found = found || extension.substr(1) == format;
        }
    }
    return found;
}

// Checks each value by itself and copies it into `options`; how the options go together is left to
// Parse. Options that were not given keep their defaults, and the first bad value ends the work
// with `options` partly filled.
bool ParseValues(const Arguments& parsed, Options& options, std::string& error) {
    long number = 0;
    if (const std::string* quality = parsed.Value("quality")) {
        if (!ParseNumber(*quality, 1, 100, number)) {
            error = "--quality takes 1 to 100";
            return false;
        }
        options.quality = int32_t(number);
    }
    if (const std::string* jobs = parsed.Value("jobs")) {
        if (!ParseNumber(*jobs, 1, 1024, number)) {
            error = "--jobs takes 1 to 1024";
            return false;
        }
        options.jobs = unsigned(number);
    }
    if (const std::string* to = parsed.Value("to")) {
        options.to = NormalFormat(*to);
        std::string known;
        // Checked here, before any file is touched, so that a mistyped format is one usage error
        // and not a failure for each file of a batch.
        if (!WritesExtension(options.to, known)) {
            error = "--to " + *to + ": not a format this build writes (" + known + ")";
            return false;
        }
    }
    if (const std::string* out = parsed.Value("out")) options.outDir = *out;
    if (const std::string* fit = parsed.Value("fit")) {
        if (!ParseBox(*fit, options.load.maxWidth, options.load.maxHeight)) {
            error = "--fit takes WIDTHxHEIGHT, as 800x600";
            return false;
        }
    }
    if (parsed.Has("keep-orientation")) options.load.flags &= ~uint32_t(kLoadApplyOrientation);
    if (parsed.Has("keep-colours")) options.load.flags &= ~uint32_t(kLoadConvertToSrgb);
    options.force = parsed.Has("force");
    options.recursive = parsed.Has("recursive");
    options.files = parsed.operands;
    return true;
}

// Runs the three checks in order: the syntax, the single values, then the combinations. `error`
// must be empty on entry, since the last step takes an empty one for success.
bool Parse(const std::vector<std::string>& arguments, Arguments& parsed, Options& options,
           std::string& error) {
    if (!ParseArguments(arguments, kSpecs, parsed, error)) return false;
    // Help is accepted before the values and operands are checked, so "convert --help" works
    // without IN and OUT. `options` is not filled then, and the caller has to look at `help`
    // first.
    if (parsed.help) return true;
    if (!ParseValues(parsed, options, error)) return false;
    // A folder in --out selects the batch form; otherwise there must be exactly two operands. The
    // first rule broken gives the message, and later ones rely on the earlier: --to is refused for
    // a plain IN OUT because the extension of OUT already names the format.
    const bool many = !options.outDir.empty();
    const bool toStandardOutput = !many && options.files.size() == 2 && options.files[1] == "-";
    if (many && options.to.empty())
        error = "convert --out DIR needs --to FORMAT";
    else if (many && options.files.empty())
        error = "convert --out DIR needs at least one FILE";
    else if (!many && options.files.size() != 2)
        error = "convert takes IN and OUT";
    else if (toStandardOutput && options.to.empty())
        error = "convert IN - needs --to FORMAT";
    else if (!many && !toStandardOutput && !options.to.empty())
        error = "--to goes with --out DIR, or with - as OUT";
    else if (options.recursive && !many)
        error = "--recursive goes with --out DIR";
    return error.empty();
}

}  // namespace

int RunConvert(const std::vector<std::string>& arguments) {
    Arguments parsed;
    Options options;
    std::string error;
    if (!Parse(arguments, parsed, options, error)) return UsageError(error);
    if (parsed.help) return ShowHelp(kConvertHelp);
    if (!options.outDir.empty()) return ConvertMany(options);
    // Lives to the end of the function, as `in` may name a file inside it that the conversion
    // still has to read.
    const ScratchFolder scratch;
    // Parse has made sure that there are exactly two operands once the batch form is ruled out.
    std::string in = options.files[0];
    if (in == "-") {
        in = scratch.File("standard-input");
        if (!scratch.Made() || !SaveStandardInput(in, error)) {
            // `error` is still empty when the folder could not be made, because SaveStandardInput
            // was not called then.
            ReportFailure("-", error.empty() ? "cannot make a scratch folder" : error);
            return kFailure;
        }
    }
    const std::string& out = options.files[1];
    const Outcome outcome = out == "-" ? ConvertToStandardOutput(in, options, error)
                                       : ConvertToFile(in, out, options, error);
    // A damaged picture goes on to the message and the failure code too, though its output stays.
    if (outcome == Outcome::Written) return kSuccess;
    // The user never named the scratch file, so its path is replaced wherever it occurs in the
    // message. The loop ends because the replacement does not contain the path.
    if (in != options.files[0])  // the scratch copy of standard input
        for (std::size_t at; (at = error.find(in)) != std::string::npos;)
            error.replace(at, in.size(), "standard input");
    std::fprintf(stderr, "imagelib: %s\n", error.c_str());
    return kFailure;
}

}  // namespace tool
