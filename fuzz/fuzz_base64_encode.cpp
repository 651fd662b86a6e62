// Base64Encode on any bytes: the text has 4 × ceil(n / 3) characters of the alphabet
// with the pads only at its end, and decodes back to the bytes (then zeros).
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "imagelib/imagelib.h"

namespace {

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

std::size_t Pads(std::size_t count) {
    return count % 3 == 0 ? 0 : 3 - count % 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    const std::string text = Base64Encode(size == 0 ? nullptr : data, static_cast<int32_t>(size));
    fuzz::Require(text.size() == (size + 2) / 3 * 4, "text length");
    if (size == 0) return 0;
    const std::size_t pads = Pads(size);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool padPlace = i >= text.size() - pads;
        fuzz::Require(padPlace ? text[i] == '=' : InAlphabet(text[i]), "alphabet and pads");
    }
    int32_t length = 0;
    uint8_t* buffer = Base64Decode(text, length);
    fuzz::Require(buffer != nullptr && length == static_cast<int32_t>(text.size()),
                  "the text decodes into a buffer of its length");
    fuzz::Require(std::memcmp(buffer, data, size) == 0, "the bytes come back");
    for (std::size_t i = size; i < text.size(); ++i)
        fuzz::Require(buffer[i] == 0, "zeros after the decoded bytes");
    std::free(buffer);
    return 0;
}
