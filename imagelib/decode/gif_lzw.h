#pragma once
// A GIF image's LZW data, decoded into rows of colour indices.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode::gif {

// Where the decoded rows go: each complete row, and at the end the part of a
// row the data stopped in (count below the width).
class RowSink {
public:
    virtual void Row(int32_t index, const uint8_t* indices, int32_t count) = 0;

protected:
    ~RowSink() = default;
};

// The code table: 4096 strings, each a prefix code and a last index.
struct LzwTable {
    uint16_t prefix[4096];
    uint16_t length[4096];
    uint8_t suffix[4096];
    uint8_t first[4096];
    uint8_t string[4096];  // a string being put together across rows
};

// Decodes the sub-blocks from `at` (left past their terminator, or at the end of
// the file) into `height` rows of `width` indices staged in `row`. As browsers
// do: a first code need not be a clear code; a full table without a clear keeps
// decoding without adding codes; a code beyond the table, a missing end code or
// the end of the data stops with the pixels so far; what follows the end code is
// skipped. `minCodeSize` is 1 to 11.
void DecodeLzw(Bytes file, std::size_t& at, int minCodeSize, int32_t width, int32_t height,
               uint8_t* row, LzwTable& table, RowSink& sink);

}  // namespace imagelib::decode::gif
