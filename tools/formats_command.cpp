// imagelib formats [--json]: what this build reads and writes, as a table (or one
// JSON object per format).
#include <cstdio>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "tools/arguments.h"
#include "tools/command_line.h"
#include "tools/json_text.h"

namespace tool {

const char* const kFormatsHelp =
    "Usage: imagelib formats [--json]\n"
    "Lists the formats this build reads and writes, with the extensions convert\n"
    "writes them under.\n"
    "\n"
    "  --json   one JSON object per line\n";

namespace {

// RunFormats passes these names to ParseArguments and then asks for the same string through Has,
// so renaming an option here means changing both Has calls.
constexpr OptionSpec kSpecs[] = {{"json", false}};

const char* YesNo(int32_t value) {
    return value != 0 ? "yes" : "no";
}

// The length test decides the comma: the list starts as a lone bracket, so the first extension
// goes in bare and each later one gets a comma in front. Two extensions a and b give ["a","b"],
// and none gives [].
std::string JsonExtensions(const std::string& extensions) {
    std::string list = "[";
    for (const std::string& extension : SplitExtensions(extensions))
        list += (list.size() > 1 ? "," : "") + JsonString(extension);
    return list + "]";
}

}  // namespace

int RunFormats(const std::vector<std::string>& arguments) {
    Arguments parsed;
    std::string error;
    // Help is tested before the operands, so a stray FILE next to --help still shows the help
    // text.
    if (!ParseArguments(arguments, kSpecs, parsed, error)) return UsageError(error);
    if (parsed.help) return ShowHelp(kFormatsHelp);
    if (!parsed.operands.empty()) return UsageError("formats takes no FILE");
    int32_t count = 0;
    const ImageFormatInfo* formats = GetImageFormats(&count);
    // The heading is left out under --json, so that each line of output is a JSON object by
    // itself. Its column widths repeat those of the rows printed in the loop, and the two must
    // change together.
    if (!parsed.Has("json"))
        std::printf("%-8s %-5s %-6s %s\n", "FORMAT", "READ", "WRITE", "EXTENSIONS");
    for (int32_t i = 0; i < count; ++i) {
        const ImageFormatInfo& format = formats[i];
        if (parsed.Has("json"))
            std::printf("{\"format\":%s,\"reads\":%s,\"writes\":%s,\"extensions\":%s}\n",
                        JsonString(format.name).c_str(), format.reads ? "true" : "false",
                        format.writes ? "true" : "false",
                        JsonExtensions(format.extensions).c_str());
        else
            std::printf("%-8s %-5s %-6s %s\n", format.name, YesNo(format.reads),
                        YesNo(format.writes), format.extensions);
    }
    return kSuccess;
}

}  // namespace tool
