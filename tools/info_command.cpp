// imagelib info [--json] [--decode] FILE...: one line per file from its header
// alone, whatever the picture's size; --decode also decodes the picture, within
// the picture limits, to verify it. - is standard input.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "tools/arguments.h"
#include "tools/command_line.h"
#include "tools/json_text.h"
#include "tools/output_file.h"

namespace tool {

const char* const kInfoHelp =
    "Usage: imagelib info [--json] [--decode] FILE...\n"
    "Prints each picture's format, size, channels and file size from its header\n"
    "alone; - is standard input.\n"
    "\n"
    "  --json     one JSON object per line\n"
    "  --decode   also decode each picture, to verify it\n";

namespace {

constexpr OptionSpec kSpecs[] = {{"json", false}, {"decode", false}};

struct Facts {
    ImageFileHeader header{};
    long long bytes = 0;
    std::string error;  // empty when the file was read
};

// The reason a file cannot be decoded: the loader's status text.
std::string LoadFailure(const std::string& file) {
    ImageHeader* image = LoadRGBAFile(file.c_str());
    if (image != nullptr) {
        DestroyImage(image);
        return "";
    }
    return GetLastImageMessage();
}

Facts Examine(const std::string& file, bool decode) {
    Facts facts;
    std::error_code ignored;
    if (std::filesystem::is_directory(Utf8Path(file), ignored)) {
        facts.error = "is a folder";
        return facts;
    }
    facts.bytes = FileSize(file);
    if (GetImageFileHeader(file.c_str(), &facts.header) != 1) {
        facts.error = LoadFailure(file);
        if (facts.error.empty()) facts.error = "Image not of any known type, or corrupt";
        return facts;
    }
    if (decode) facts.error = LoadFailure(file);
    return facts;
}

void Print(const std::string& name, const Facts& facts, bool json) {
    const ImageFileHeader& header = facts.header;
    if (json && !facts.error.empty())
        std::printf("{\"file\":%s,\"error\":%s}\n", JsonString(name).c_str(),
                    JsonString(facts.error).c_str());
    else if (json)
        std::printf(
            "{\"file\":%s,\"format\":%s,\"width\":%d,\"height\":%d,\"channels\":%d,"
            "\"bytes\":%lld}\n",
            JsonString(name).c_str(), JsonString(header.format).c_str(), header.width,
            header.height, header.channels, facts.bytes);
    else if (facts.error.empty())
        std::printf("%s: %s, %d x %d, %d channel%s, %lld bytes\n", name.c_str(), header.format,
                    header.width, header.height, header.channels, header.channels == 1 ? "" : "s",
                    facts.bytes);
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments) {
    Arguments parsed;
    std::string error;
    if (!ParseArguments(arguments, kSpecs, parsed, error)) return UsageError(error);
    if (parsed.help) return ShowHelp(kInfoHelp);
    if (parsed.operands.empty()) return UsageError("info needs at least one FILE");
    const bool json = parsed.Has("json");
    const ScratchFolder scratch;
    int result = kSuccess;
    for (const std::string& name : parsed.operands) {
        std::string file = name;
        Facts facts;
        if (name == "-") {
            file = scratch.File("standard-input");
            if (!scratch.Made() || !SaveStandardInput(file, error))
                facts.error = error.empty() ? "cannot make a scratch folder" : error;
        }
        if (facts.error.empty()) facts = Examine(file, parsed.Has("decode"));
        Print(name, facts, json);
        if (!facts.error.empty()) {
            if (!json) ReportFailure(name, facts.error);
            result = kFailure;
        }
    }
    return result;
}

}  // namespace tool
