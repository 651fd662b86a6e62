// imagelib base64 encode|decode [FILE]: FILE (or standard input) through the
// library's Base64 codec onto standard output. Encoding ends its line with a
// newline; decoding takes standard Base64 text, white space and line breaks
// anywhere ignored, and refuses anything else.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "tools/arguments.h"
#include "tools/command_line.h"

namespace tool {

const char* const kBase64Help =
    "Usage: imagelib base64 encode|decode [FILE]\n"
    "Base64 of FILE (or standard input, also as -) on standard output; decoding\n"
    "ignores white space and line breaks.\n";

namespace {

int Encode(const std::string& bytes) {
    const std::string text = Base64Encode(bytes.data(), int32_t(bytes.size()));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return kSuccess;  // main reports a failed write
}

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// The text without white space (line breaks of wrapped text included), and the
// number of bytes it holds: -1 unless it is whole groups of four alphabet
// characters, each group ending in at most two pad characters.
long long DecodedSize(const std::string& raw, std::string& text) {
    for (const char c : raw)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') text += c;
    if (text.size() % 4 != 0) return -1;
    long long bytes = 0;
    for (std::size_t group = 0; group < text.size(); group += 4) {
        int pads = 0;
        for (std::size_t k = group; k < group + 4; ++k) {
            if (text[k] == '=' && k >= group + 2)
                ++pads;
            else if (pads > 0 || !IsBase64Character(text[k]))
                return -1;
        }
        bytes += 3 - pads;
    }
    return bytes;
}

int Decode(const std::string& raw, const std::string& name) {
    std::string text;
    const long long size = DecodedSize(raw, text);
    if (size < 0) {
        ReportFailure(name, "not Base64 text");
        return kFailure;
    }
    if (text.empty()) return kSuccess;
    int32_t length = 0;
    uint8_t* bytes = Base64Decode(text, length);  // `length` is the text's, not the bytes'
    if (bytes == nullptr) {
        ReportFailure(name, "cannot decode (out of memory)");
        return kFailure;
    }
    std::fwrite(bytes, 1, std::size_t(size), stdout);
    std::free(bytes);
    return kSuccess;  // main reports a failed write
}

}  // namespace

int RunBase64(const std::vector<std::string>& arguments) {
    Arguments parsed;
    std::string error;
    if (!ParseArguments(arguments, {}, parsed, error)) return UsageError(error);
    if (parsed.help) return ShowHelp(kBase64Help);
    const std::vector<std::string>& operands = parsed.operands;
    if (operands.empty() || operands.size() > 2 ||
        (operands[0] != "encode" && operands[0] != "decode"))
        return UsageError("base64 takes encode or decode, and at most one FILE");
    const std::string file = operands.size() == 2 ? operands[1] : "";
    const std::string name = file.empty() || file == "-" ? "standard input" : file;
    std::string input;
    if (!ReadAll(file, input) || input.size() > INT32_MAX) {
        ReportFailure(name, "cannot read");
        return kFailure;
    }
    return operands[0] == "encode" ? Encode(input) : Decode(input, name);
}

}  // namespace tool
