#pragma once
// A picture's bytes read one at a time, for the header walks that check what a
// decoder would make of them.
#include <cstdint>
#include <cstring>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// Reads forward through the bytes; -1 past the end.
class ByteReader {
public:
    explicit ByteReader(Bytes bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    int Get() { return at_ < end_ ? *at_++ : -1; }
    void Skip(long count) { at_ = count >= end_ - at_ ? end_ : at_ + count; }
    // To the next 0xFF (or the end), which Get then returns.
    void SkipToFF() {
        const void* found = std::memchr(at_, 0xFF, std::size_t(end_ - at_));
        at_ = found != nullptr ? static_cast<const uint8_t*>(found) : end_;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace imagelib::decode
