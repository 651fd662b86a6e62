#pragma once
// The tests' view of the format rows (cmake/formats.cmake, through the generated
// imagelib/formats.h): every format with its kind, and the reader table.
#include <span>
#include <string_view>

#include "imagelib/decode/reader.h"
#include "imagelib/formats.h"

namespace imagelib::decode {
#define IMAGELIB_DECLARE_READER(reader) extern const Reader reader;
IMAGELIB_READERS(IMAGELIB_DECLARE_READER)
#undef IMAGELIB_DECLARE_READER
}  // namespace imagelib::decode

namespace test_support {

struct Format {
    std::string_view name;
    std::string_view kind;  // "own", "fast" or "library"
    bool built;             // with its option (a "fast" one may still read through stb)
    bool reads;
    bool writes;
    std::string_view extensions;  // separated by spaces, the usual one first
};

inline constexpr Format kFormats[] = {
#define IMAGELIB_FORMAT_ROW(name, kind, built, reads, writes, extensions) \
    {#name, kind, built != 0, reads != 0, writes != 0, extensions},
    IMAGELIB_FORMATS(IMAGELIB_FORMAT_ROW)
#undef IMAGELIB_FORMAT_ROW
};

// Every reader of the build, in the order the table tries their signatures.
inline std::span<const imagelib::decode::Reader* const> Readers() {
    using namespace imagelib::decode;
    static constexpr const Reader* kReaders[] = {
#define IMAGELIB_READER_ROW(reader) &reader,
        IMAGELIB_READERS(IMAGELIB_READER_ROW)
#undef IMAGELIB_READER_ROW
    };
    return kReaders;
}

}  // namespace test_support
