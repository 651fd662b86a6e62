#pragma once
// Texts as JSON strings.
#include <string>

namespace tool {

// The text quoted as a JSON string. Valid UTF-8 stays as it is; each byte that is
// not part of valid UTF-8 (a file name in another encoding) becomes \udcXX, its
// value in the low surrogates' block, so every line stays valid JSON and the bytes
// can be recovered.
std::string JsonString(const std::string& text);

}  // namespace tool
