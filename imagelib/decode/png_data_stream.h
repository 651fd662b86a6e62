#pragma once
// A PNG's image data inflated as it is read, across its IDAT chunks, by zlib's
// streaming inflate: a few rows at a time, so that a load that reduces the rows as
// they come never holds the whole picture's data.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

class PngDataStream {
public:
    // `firstData`: the offset of the first IDAT chunk (its length field) in the
    // file. The deflate data starts `skip` bytes into it: 2 behind a zlib header
    // (which the caller checks), 0 in a CgBI file's. It is inflated raw: no
    // Adler-32 is computed, as stb checks none.
    PngDataStream(Bytes file, std::size_t firstData, std::size_t skip)
        : file_(file), at_(firstData), skip_(skip) {}
    PngDataStream(const PngDataStream&) = delete;
    PngDataStream& operator=(const PngDataStream&) = delete;
    ~PngDataStream();

    // False when zlib's state cannot be had (no memory).
    bool Open();

    enum class Result { Read, Broken, NoMemory };
    // The next `size` bytes of the data into `out`: Broken when the data ends, or
    // breaks deflate's or zlib's rules, before they are all there.
    Result Read(uint8_t* out, std::size_t size);

private:
    bool NextChunk();

    Bytes file_;
    std::size_t at_;
    std::size_t skip_;  // of the first chunk's data
    bool open_ = false;
    z_stream stream_{};
};

}  // namespace imagelib::decode
