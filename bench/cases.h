#pragma once
// One function per goal: each times its case on the corpus and adds its goal line
// and detail table to the report.
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "report.h"

namespace bench {

struct Settings {
    int rounds = 7;
    std::string scratch;  // folder for the files the savers write
    std::string only;  // one case ("load", "memory", "jpegkept", "threads", "png", "tga", "base64",
                       // "rgb565", "pngread", "libraries", "info", "animation", "options"), or all
};

void BenchLoading(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchLoadMemory(const std::vector<Picture>& corpus, Report& report);
void BenchJpegKeptOutput(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchPngSaving(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchTgaWriting(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchBase64(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchRgb565(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchThreads(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchLibraryFormats(const std::vector<std::string>& folders, const Settings& s,
                         Report& report);
void BenchSizeQuery(const std::vector<Picture>& corpus, const std::vector<std::string>& folders,
                    const Settings& s, Report& report);
void BenchAnimations(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchPngReader(const std::vector<Picture>& corpus, const Settings& s, Report& report);
void BenchLoadOptions(const std::vector<Picture>& corpus, const std::vector<std::string>& folders,
                      const Settings& s, Report& report);

// The floor of a PNG's load: libdeflate inflating its joined IDAT data into memory
// already touched (the returned call owns its data).
std::function<void()> PngFloor(const Picture& p);

}  // namespace bench
