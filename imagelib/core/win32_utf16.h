#pragma once
// Windows only: the library's texts and file names are UTF-8, the system's wide
// calls (CreateFileW, _wfopen, the window's title) take UTF-16.
#include <string>

namespace imagelib {

// The UTF-8 text as UTF-16; empty for a null, empty or malformed text.
std::wstring WidenUtf8(const char* text);

// The UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string NarrowToUtf8(const std::wstring& text);

}  // namespace imagelib
