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
        if (at_ == end_) return;  // memchr takes no null, even for no bytes
        const void* found = std::memchr(at_, 0xFF, std::size_t(end_ - at_));
        at_ = found != nullptr ? static_cast<const uint8_t*>(found) : end_;
    }

    // To the next 0xFF that is not followed by 0x00 (a JPEG marker, or fill bytes
    // before one, in entropy-coded data, where 0xFF 0x00 stands for a data byte),
    // or to the end. The data has one 0xFF in a few hundred bytes: sixteen bytes
    // are checked at once where the compiler has vectors.
    void SkipToUnstuffedFF() {
        for (;;) {
            SkipBlocksWithoutMarker();
            SkipToFF();
            if (end_ - at_ < 2 || at_[1] != 0) return;
            at_ += 2;
        }
    }

private:
    // Past every block of kBlock bytes in a row in which no 0xFF is followed by
    // other than 0x00.
    void SkipBlocksWithoutMarker() {
#if defined(__GNUC__)
        using Lanes = uint8_t __attribute__((vector_size(16)));
        constexpr int kBlock = 64;
        while (end_ - at_ > kBlock) {
            Lanes found{};
            for (int at = 0; at < kBlock; at += 16) {
                Lanes bytes, next;
                std::memcpy(&bytes, at_ + at, 16);
                std::memcpy(&next, at_ + at + 1, 16);
                found |= (bytes == 0xFF) & (next != 0);
            }
            uint64_t halves[2];
            std::memcpy(halves, &found, 16);
            if ((halves[0] | halves[1]) != 0) return;
            at_ += kBlock;
        }
#endif
    }

    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace imagelib::decode
