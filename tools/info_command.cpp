// imagelib info [--json] [--decode] FILE...: one line per file from the size query
// (the header alone); --decode also decodes the picture to verify it.
#include <cstdio>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "tools/command_line.h"

namespace tool {
namespace {

struct Options {
    bool json = false;
    bool decode = false;
    std::vector<std::string> files;
};

struct Facts {
    std::string format;
    int32_t width = 0, height = 0, channels = 0;
    long long bytes = 0;
    std::string error;  // empty when the file was read
};

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    // Unsigned, or where char is signed the bytes from 0x80 up would be negative and be taken for
    // control characters.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20) {
            // An escape is six characters, which with the terminator take 7 of the 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += char(c);
        }
    }
    return quoted + "\"";
}

// The reason a file cannot be read: the loader's status text.
std::string LoadFailure(const std::string& file) {
    ImageHeader* image = LoadRGBAFile(file.c_str());
    if (image != nullptr) {
        DestroyImage(image);
        return "";
    }
    return GetLastImageMessage();
}

// The size query fills the facts; a full load is made only when it fails or decode is set. With
// decode, a file can have its facts and an error at once, and the error then wins in Print and in
// the exit code.
Facts Examine(const std::string& file, bool decode) {
    Facts facts;
    facts.bytes = FileSize(file);
    if (GetImageFileInfo(file.c_str(), &facts.width, &facts.height, &facts.channels) != 1) {
        facts.error = LoadFailure(file);
        // The query refused the file but the loader took it, so there is no status text, and an
        // empty error would count as success.
        if (facts.error.empty()) facts.error = "Image not of any known type, or corrupt";
        return facts;
    }
    const char* format = GetImageFileFormat(file.c_str());
    facts.format = format != nullptr ? format : "unknown";
    if (decode) facts.error = LoadFailure(file);
    return facts;
}

// In plain mode a failed file prints nothing here, as RunInfo reports it on stderr. In JSON mode
// it still gives an object on stdout, so the output has one line per file.
void Print(const std::string& file, const Facts& facts, bool json) {
    if (json && !facts.error.empty())
        std::printf("{\"file\":%s,\"error\":%s}\n", JsonString(file).c_str(),
                    JsonString(facts.error).c_str());
    else if (json)
        std::printf(
            "{\"file\":%s,\"format\":%s,\"width\":%d,\"height\":%d,\"channels\":%d,"
            "\"bytes\":%lld}\n",
            JsonString(file).c_str(), JsonString(facts.format).c_str(), facts.width, facts.height,
            facts.channels, facts.bytes);
    else if (facts.error.empty())
        std::printf("%s: %s, %d x %d, %d channels, %lld bytes\n", file.c_str(),
                    facts.format.c_str(), facts.width, facts.height, facts.channels, facts.bytes);
}

// The loop goes on after an unknown option, so the message names the last one, and that error
// takes precedence over a lack of files.
bool Parse(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    for (const std::string& argument : arguments) {
        if (argument == "--json")
            options.json = true;
        else if (argument == "--decode")
            options.decode = true;
        else if (argument.size() > 1 && argument[0] == '-')
            error = "unknown option '" + argument + "'";
        else
            options.files.push_back(argument);
    }
    if (error.empty() && options.files.empty()) error = "info needs at least one FILE";
    return error.empty();
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments) {
    Options options;
    std::string error;
    if (!Parse(arguments, options, error)) return UsageError(error);
    int result = kSuccess;
    for (const std::string& file : options.files) {
        const Facts facts = Examine(file, options.decode);
        Print(file, facts, options.json);
        if (!facts.error.empty()) {
            if (!options.json) ReportFailure(file, facts.error);
            // Later files are still examined; one failure is enough for the exit code.
            result = kFailure;
        }
    }
    return result;
}

}  // namespace tool
