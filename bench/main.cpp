// imagelib_bench: times the library against its peers and prints the findings as
// markdown (and writes them to a file when asked).
//
// Usage: imagelib_bench [--rounds N] [--scratch FOLDER] [--report FILE] [--only CASE] FOLDER...
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "cases.h"
#include "imagelib/imagelib.h"

namespace {

// Each logical CPU has its own block in the file, and the first one's name stands for all. The
// line has the form "model name : X". The text after the colon and the blank behind it is
// returned. A file that cannot be opened gives no lines, so the loop ends at once and the fallback
// is used.
std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

std::string Machine() {
    utsname system{};
    uname(&system);
    char date[32];
    const std::time_t now = std::time(nullptr);
    // gmtime, not localtime, because the format writes UTC as plain text. The result is 20
    // characters and a terminating zero, well within the 32.
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return "Machine: " + CpuModel() + ", " + std::to_string(std::thread::hardware_concurrency()) +
           " logical CPUs (shared, not idle), " + system.sysname + " " + system.release + " " +
           system.machine + "; compiler: " + __VERSION__ + "; run: " + date + ".";
}

// The chart of the ratios, an SVG beside the report, drawn by chart.py with
// matplotlib; false (and no chart) where that cannot run.
bool WriteChart(const bench::Report& report, const std::string& reportFile) {
    // The chart takes the report's folder and stem: out/speed.md gives out/speed.svg. main
    // rebuilds the same file name for the link, so the two must change together.
    const std::filesystem::path svg = std::filesystem::path(reportFile).replace_extension(".svg");
    const std::filesystem::path table =
        std::filesystem::temp_directory_path() / "imagelib_bench_ratios.tsv";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
    // stream still open at the system call could leave the script a table cut short.
    std::ofstream(table) << report.RatioTable();
    const std::string command = std::string("/usr/bin/python3 ") + IMAGELIB_BENCH_CHART + " '" +
                                table.string() + "' '" + svg.string() + "'";
    // Zero means that the shell ran and the script ended well. A missing interpreter or a failed
    // import gives another value, and the report then goes without a chart.
    const bool drawn = std::system(command.c_str()) == 0;
    std::filesystem::remove(table);
    if (!drawn) std::fprintf(stderr, "no chart: %s failed\n", command.c_str());
    return drawn;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Settings settings;
    settings.scratch = std::filesystem::temp_directory_path() / "imagelib_bench";
    std::string reportFile;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The test of i + 1 keeps argv[++i] within the arguments. The increment also consumes the
        // value, so it is not taken for a folder on the next turn.
        if (arg == "--rounds" && i + 1 < argc)
            settings.rounds = std::atoi(argv[++i]);
        else if (arg == "--scratch" && i + 1 < argc)
            settings.scratch = argv[++i];
        else if (arg == "--report" && i + 1 < argc)
            reportFile = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            settings.only = argv[++i];
        else
            folders.push_back(arg);
    }
    // atoi gives 0 for text that is not a number, so "--rounds abc" ends here with the usage line,
    // as "--rounds 0" does.
    if (folders.empty() || settings.rounds < 1) {
        std::fprintf(
            stderr,
            "usage: %s [--rounds N] [--scratch FOLDER] [--report FILE] [--only CASE] FOLDER...\n",
            argv[0]);
        return 2;
    }
    std::filesystem::create_directories(settings.scratch);
    const std::vector<bench::Picture> corpus = bench::LoadCorpus(folders);
    if (corpus.empty()) {
        std::fprintf(stderr, "no pictures found\n");
        return 1;
    }
    // LoadRGB565File makes its buffer through the graphics facility, which needs a screen.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The driver variable has to be set before this call, as SDL looks at it when its video part
    // starts. The cases run between this and CloseScreen.
    if (OpenScreen(640, 480, 32, 1, 0, 0) != 0) {
        std::fprintf(stderr, "OpenScreen failed\n");
        return 1;
    }

    bench::Report report;
    // Without --only every case runs. With it the name must match exactly, and a name that matches
    // none leaves a report without findings.
    const auto wanted = [&](const char* name) {
        return settings.only.empty() || settings.only == name;
    };
    if (wanted("load")) bench::BenchLoading(corpus, settings, report);
    if (wanted("memory")) bench::BenchLoadMemory(corpus, report);
    if (wanted("jpegkept")) bench::BenchJpegKeptOutput(corpus, settings, report);
    if (wanted("threads")) bench::BenchThreads(corpus, settings, report);
    if (wanted("png")) bench::BenchPngSaving(corpus, settings, report);
    if (wanted("tga")) bench::BenchTgaWriting(corpus, settings, report);
    if (wanted("base64")) bench::BenchBase64(corpus, settings, report);
    if (wanted("rgb565")) bench::BenchRgb565(corpus, settings, report);
    if (wanted("pngread")) bench::BenchPngReader(corpus, settings, report);
    if (wanted("libraries")) bench::BenchLibraryFormats(folders, settings, report);
    if (wanted("info")) bench::BenchSizeQuery(corpus, folders, settings, report);
    if (wanted("animation")) bench::BenchAnimations(corpus, settings, report);
    if (wanted("options")) bench::BenchLoadOptions(corpus, folders, settings, report);
    CloseScreen();

    // This comes before Markdown, which can only show a chart that has been set by then. Only the
    // file name is passed, since the chart lies in the report's own folder and the link then holds
    // wherever that folder is moved.
    if (!reportFile.empty() && WriteChart(report, reportFile))
        report.Chart(std::filesystem::path(reportFile).stem().string() + ".svg");
    std::string markdown = report.Markdown(Machine(), settings.rounds);
    // The AArch64 instruction counts (scripts/count-unfilter-instructions) lie beside
    // the report and are carried into it: an emulator gives counts, not times.
    if (!reportFile.empty()) {
        const auto arm64 = std::filesystem::path(reportFile).parent_path() / "performance-arm64.md";
        // A stream that failed to open tests false, so a report without this neighbour is written
        // just the same.
        if (std::ifstream counts{arm64})
            markdown += "\n" + std::string(std::istreambuf_iterator<char>(counts), {});
    }
    std::fputs(markdown.c_str(), stdout);
    if (!reportFile.empty()) std::ofstream(reportFile) << markdown;
    return 0;
}
