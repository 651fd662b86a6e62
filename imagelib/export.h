#pragma once
// IMAGELIB_API marks the library's public calls. The library is compiled with
// hidden symbols, so these are all that its shared form exports.
#if defined(__GNUC__)
#define IMAGELIB_API __attribute__((visibility("default")))
#else
#define IMAGELIB_API
#endif
