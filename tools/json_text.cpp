/*
 * Quotes text for JSON in one pass over its bytes. At each position the length of a valid UTF-8
 * sequence is measured first, and that length decides between copying the sequence whole and
 * escaping a single byte.
 */
#include "tools/json_text.h"

#include <cstdint>
#include <cstdio>

namespace tool {
namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 (overlong forms,
// surrogates and code points past U+10FFFF are not valid).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80         ? 1
                               : lead >> 5 == 0x06 ? 2
                               : lead >> 4 == 0x0E ? 3
                               : lead >> 3 == 0x1E ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The mask drops the lead byte's length bits: for C3 A9 the length is 2, the mask 0x1F, and 3
    // << 6 | 0x29 gives U+00E9.
    uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next >> 6 != 2) return 0;
        code = code << 6 | (next & 0x3Fu);
    }
    // Indexed by length, the smallest code point that needs it. C0 AF decodes to 0x2F, below 0x80,
    // and is refused as overlong.
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void AppendEscape(std::string& quoted, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
    quoted += escaped;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            AppendEscape(quoted, 0xDC00u + c);
            ++at;
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
            ++at;
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(quoted, c);
            ++at;
        } else {
            quoted.append(text, at, length);
            at += length;
        }
    }
    return quoted + "\"";
}

}  // namespace tool
