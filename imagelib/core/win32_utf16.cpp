/*
 * Converts text between UTF-8 and UTF-16 with two system calls per direction, the first measuring
 * the result and the second filling a string of that size.
 */
#include "imagelib/core/win32_utf16.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstring>

namespace imagelib {

std::wstring WidenUtf8(const char* text) {
    if (text == nullptr) return {};
    const std::size_t length = std::strlen(text);
    // The system call takes an int length and fails on 0, so both cases are turned away before the
    // cast.
    if (length == 0 || length > INT_MAX) return {};
    const int size = static_cast<int>(length);
    // Passing the length leaves the terminator out of the count: "é" is 2 bytes in, 1 unit out.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, size, wide.data(), units);
    return wide;
}

std::string NarrowToUtf8(const std::wstring& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

}  // namespace imagelib
