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
    "Prints each picture's format, size, channels, bits per sample, file size,\n"
    "orientation, colour profile and frames from its header alone, whatever the\n"
    "picture's size; - is standard input.\n"
    "\n"
    "  --json     one JSON object per line\n"
    "  --decode   also decode each picture, within the picture limits, and report\n"
    "             a damaged one\n";

namespace {

constexpr OptionSpec kSpecs[] = {{"json", false}, {"decode", false}};

// The defaults double as answers: an orientation or frame count that Examine never asks for stays
// at 1, which TextLine leaves unsaid. The other fields describe the picture only while error is
// empty.
struct Facts {
    ImageFileHeader header{};
    int32_t orientation = 1;
    int32_t frames = 1;
    long long bytes = 0;
    std::string error;  // empty when the file was read
};

// The reason a file cannot be decoded, a damaged one too: the loader's status text.
std::string LoadFailure(const std::string& file) {
    // The picture is decoded just for the verdict and destroyed at once. When there is none, the
    // status text is fetched straight after the load, with no other library call in between.
    const ImageLoadOptions strict{kLoadRefuseDamaged, 0, 0};
    ImageHeader* image = LoadRGBAFileWith(file.c_str(), &strict);
    if (image != nullptr) {
        DestroyImage(image);
        return "";
    }
    return GetLastImageMessage();
}

// The frames of an animation (GIF, APNG, WebP, AVIF, ANI) as its container
// declares them, none decoded; 1 for any other picture.
int32_t CountFrames(const std::string& file, const std::string& format) {
    // The early return spares other formats a second opening of the file. A format missing from
    // this test reports one frame whatever it holds.
    if (format != "gif" && format != "png" && format != "webp" && format != "avif" &&
        format != "ani")
        return 1;
    ImageAnimationReader* reader = OpenAnimationFile(file.c_str());
    // A file the animation reader does not open counts as a single picture here, not as a failure.
    if (reader == nullptr) return 1;
    const int32_t frames = GetAnimationFrameCount(reader);
    CloseAnimation(reader);
    return frames;
}

// Gathers the facts in order of cost: folder test, file size, header, orientation, frames, and a
// full decode only on request. A failed decode leaves the header's facts filled in, but both
// printers go by error first.
Facts Examine(const std::string& file, bool decode) {
    Facts facts;
    std::error_code ignored;
    // The overload with an error code keeps a path that cannot be examined from throwing; it then
    // counts as no folder, and the header query below deals with it.
    if (std::filesystem::is_directory(Utf8Path(file), ignored)) {
        facts.error = "is a folder";
        return facts;
    }
    facts.bytes = FileSize(file);
    if (GetImageFileHeader(file.c_str(), &facts.header) != 1) {
        // The header query gives no reason for its failure, so the file is loaded in full to get
        // one, even without --decode.
        facts.error = LoadFailure(file);
        // The load can succeed where the header query failed. Its empty text would then pass for
        // success, hence this fixed message.
        if (facts.error.empty()) facts.error = "Image not of any known type, or corrupt";
        return facts;
    }
    facts.orientation = GetImageFileOrientation(file.c_str());
    // A picture beyond the limits is never opened as an animation, so it reports one frame even if
    // it has more.
    if (facts.header.withinLimits) facts.frames = CountFrames(file, facts.header.format);
    if (decode) facts.error = LoadFailure(file);
    return facts;
}

// A failed file yields an object with just file and error, so a reader of the output should look
// for error first. A missing profile becomes null, while a profile without a name becomes an empty
// string.
std::string JsonLine(const std::string& name, const Facts& facts) {
    const ImageFileHeader& header = facts.header;
    if (!facts.error.empty())
        return "{\"file\":" + JsonString(name) + ",\"error\":" + JsonString(facts.error) + "}";
    return "{\"file\":" + JsonString(name) + ",\"format\":" + JsonString(header.format) +
           ",\"width\":" + std::to_string(header.width) +
           ",\"height\":" + std::to_string(header.height) +
           ",\"channels\":" + std::to_string(header.channels) +
           ",\"bytes\":" + std::to_string(facts.bytes) +
           ",\"orientation\":" + std::to_string(facts.orientation) +
           ",\"profile\":" + (header.hasProfile ? JsonString(header.profile) : "null") +
           ",\"depth\":" + std::to_string(header.depth) +
           ",\"frames\":" + std::to_string(facts.frames) + "}";
}

// "photo.jpg: jpeg, 4000 x 3000, 3 channels, 8 bits, 2345678 bytes, orientation 6,
// profile "Display P3"": the orientation only when it turns the picture, the frames
// only for an animation.
std::string TextLine(const std::string& name, const Facts& facts) {
    const ImageFileHeader& header = facts.header;
    std::string line = name + ": " + header.format + ", " + std::to_string(header.width) + " x " +
                       std::to_string(header.height) + ", " + std::to_string(header.channels) +
                       (header.channels == 1 ? " channel, " : " channels, ") +
                       std::to_string(header.depth) + " bits, " + std::to_string(facts.bytes) +
                       " bytes";
    if (facts.orientation != 1) line += ", orientation " + std::to_string(facts.orientation);
    if (facts.frames > 1) line += ", " + std::to_string(facts.frames) + " frames";
    // A profile may be present with an empty name; the line then says just "profile", without
    // quotes.
    if (header.hasProfile)
        line += header.profile[0] != '\0' ? ", profile \"" + std::string(header.profile) + "\""
                                          : ", profile";
    return line;
}

// In text mode a failed file prints nothing here, as RunInfo passes it to ReportFailure instead.
// In JSON mode the failure is itself a line of the output.
void Print(const std::string& name, const Facts& facts, bool json) {
    if (json)
        std::printf("%s\n", JsonLine(name, facts).c_str());
    else if (facts.error.empty())
        std::printf("%s\n", TextLine(name, facts).c_str());
}

}  // namespace

// One bad file does not end the run: the loop goes on to the next operand, and a single failure is
// enough to make the final status kFailure.
int RunInfo(const std::vector<std::string>& arguments) {
    Arguments parsed;
    std::string error;
    if (!ParseArguments(arguments, kSpecs, parsed, error)) return UsageError(error);
    if (parsed.help) return ShowHelp(kInfoHelp);
    if (parsed.operands.empty()) return UsageError("info needs at least one FILE");
    const bool json = parsed.Has("json");
    // Declared outside the loop, so the saved copy of standard input is still there when Examine
    // reads it.
    const ScratchFolder scratch;
    int result = kSuccess;
    for (const std::string& name : parsed.operands) {
        std::string file = name;
        Facts facts;
        if (name == "-") {
            file = scratch.File("standard-input");
            // Made is tested first, so nothing is saved without a folder. An error text that is
            // still empty here points to the folder as the cause.
            if (!scratch.Made() || !SaveStandardInput(file, error))
                facts.error = error.empty() ? "cannot make a scratch folder" : error;
        }
        // Skipped when standard input could not be saved, which keeps that error from being
        // overwritten.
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
