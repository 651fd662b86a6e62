// Bytes to Base64 text and back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagelib/imagelib.h"

int main() {
    const uint8_t bytes[] = {'i', 'm', 'a', 'g', 'e', 0x00, 0x7F, 0xFF};
    const int32_t count = sizeof bytes;
    const std::string text = Base64Encode(bytes, count);
    std::printf("%s\n", text.c_str());  // aW1hZ2UAf/8=

    // The buffer is as long as the text (`length` receives that) and zero past
    // the decoded bytes: 3 for every 4 characters, less one for each "=".
    int32_t length = 0;
    uint8_t* decoded = Base64Decode(text, length);
    if (decoded == nullptr) return 1;
    const bool same = std::memcmp(decoded, bytes, sizeof bytes) == 0;
    std::free(decoded);  // the decoded buffer is the caller's
    std::printf("%s\n", same ? "round trip ok" : "round trip differs");
    return same ? 0 : 1;
}
