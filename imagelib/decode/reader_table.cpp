// The readers come from the rows of cmake/formats.cmake, in their order: adding
// a format is its reader file and its row there.
#include "imagelib/decode/reader_table.h"

#include "imagelib/formats.h"  // generated from cmake/formats.cmake

namespace imagelib::decode {

#define IMAGELIB_DECLARE_READER(reader) extern const Reader reader;
IMAGELIB_READERS(IMAGELIB_DECLARE_READER)
#undef IMAGELIB_DECLARE_READER

namespace {

// Signatures do not overlap, except TGA's, which has none: it matches anything
// and comes last.
constexpr const Reader* kReaders[] = {
#define IMAGELIB_READER_ROW(reader) &reader,
    IMAGELIB_READERS(IMAGELIB_READER_ROW)
#undef IMAGELIB_READER_ROW
};

}  // namespace

const Reader* FindReader(Bytes head) {
    head = head.first(head.size() < kSniffBytes ? head.size() : kSniffBytes);
    for (const Reader* reader : kReaders)
        if (reader->matches(head)) return reader;
    return nullptr;
}

}  // namespace imagelib::decode
