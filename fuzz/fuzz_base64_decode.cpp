// Base64Decode on any text, against a literal reading of the decoding rule: the
// buffer is as long as the text, `length` receives that length, the decoded bytes
// are those of the reference and everything after them stays zero.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "imagelib/imagelib.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character's position in the alphabet, searched from the first; -1 outside it
// and past the end of the text.
int ValueAt(const std::string& text, std::size_t k) {
    if (k >= text.size()) return -1;
    for (int v = 0; v < 64; ++v)
        if (kAlphabet[v] == text[k]) return v;
    return -1;
}

std::vector<uint8_t> ReferenceDecode(const std::string& text) {
    std::vector<uint8_t> out(text.size(), 0);
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const int s0 = ValueAt(text, i), s1 = ValueAt(text, i + 1);
        const int s2 = ValueAt(text, i + 2), s3 = ValueAt(text, i + 3);
        if (s1 >= 0) out[cursor++] = static_cast<uint8_t>(s0 * 4 + (s1 >> 4));
        if (s2 >= 0) out[cursor++] = static_cast<uint8_t>(s1 * 16 + (s2 >> 2));
        if (s3 >= 0) out[cursor++] = static_cast<uint8_t>(s2 * 64 + s3);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t length = -12345;
    uint8_t* buffer = Base64Decode(text, length);
    if (size == 0) {
        fuzz::Require(buffer == nullptr && length == -12345, "empty text: null, length untouched");
        return 0;
    }
    fuzz::Require(buffer != nullptr, "a text always decodes");
    fuzz::Require(length == static_cast<int32_t>(size), "length is the text's length");
    const std::vector<uint8_t> expected = ReferenceDecode(text);
    fuzz::Require(std::memcmp(buffer, expected.data(), size) == 0, "bytes as the reference");
    std::free(buffer);
    return 0;
}
