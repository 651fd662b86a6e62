#pragma once
// IMAGELIB_API marks the library's public calls. The library is compiled with
// hidden symbols and linked with a version script made from cmake/public_calls.txt,
// so these are all that its shared form exports. On Windows a module definition
// file made from the same list names the DLL's exports, so the mark stays empty.
// IMAGELIB_NORETURN marks a call that does not return, in C99 and C++11 alike.
#if defined(__GNUC__) && !defined(_WIN32)
#define IMAGELIB_API __attribute__((visibility("default")))
#else
#define IMAGELIB_API
#endif

#if defined(__cplusplus)
#define IMAGELIB_NORETURN [[noreturn]]
#elif defined(__GNUC__)
#define IMAGELIB_NORETURN __attribute__((noreturn))
#else
#define IMAGELIB_NORETURN
#endif
