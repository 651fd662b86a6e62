/*
 * Changes a complete deflate stream so that another can be joined after it. EndWithoutFinalBlock
 * walks block by block to the last one, clears its final flag and appends an empty stored block
 * that ends on a byte boundary. The exact end bit is found only by decoding, so Decoder builds
 * tables from code lengths and SkipSymbols steps over each symbol through BitWalk, producing no
 * output. A stream that fails the walk's checks gives 0, and the strip is then made by the run
 * coder.
 */
#include "imagelib/encode/png_deflate_joint.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace imagelib::encode {
namespace {

// Indexed by symbol - 257: symbol 265 is entry 8, with one extra bit.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its length code; those not sent stay 0.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits of the stream from a bit position on, least significant first.
class BitWalk {
public:
    BitWalk(const uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
    // Loads eight bytes whatever the count, so memory past the stream's end must be readable. The
    // shift drops at most 7 bits, leaving 57; count must stay below 32.
    uint32_t Peek(unsigned count) const {
        uint64_t v;
        std::memcpy(&v, data_ + at_ / 8, sizeof v);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        return uint32_t(v >> (at_ % 8)) & ((uint32_t{1} << count) - 1);
    }
    uint32_t Take(unsigned count) {
        const uint32_t v = Peek(count);
        at_ += count;
        return v;
    }
    void Skip(std::size_t count) { at_ += count; }
    void AlignToByte() { at_ = (at_ + 7) / 8 * 8; }
    std::size_t At() const { return at_; }
    // Stopping exactly at the last bit is not past the end.
    bool Past() const { return at_ > bits_; }

private:
    const uint8_t* data_;
    std::size_t bits_, at_ = 0;
};

// A prefix code's decoding table: indexed by the next `bits` bits, the symbol
// and its code's length.
class Decoder {
public:
    bool Build(const uint8_t* lengths, std::size_t count) {
        std::array<uint16_t, 16> perLength{};
        bits_ = 0;
        for (std::size_t s = 0; s < count; ++s) {
            ++perLength[lengths[s]];
            bits_ = std::max<unsigned>(bits_, lengths[s]);
        }
        if (bits_ == 0) return false;
        std::array<uint32_t, 16> next{};
        // Symbols without a code must not shift the first codes worked out below.
        perLength[0] = 0;
        // Finds the first code of each length; symbols then take codes in order. Lengths 2, 1, 3,
        // 3 give first codes 0, 2 and 6, so the symbols get 10, 0, 110 and 111.
        for (unsigned length = 1, code = 0; length < 16; ++length) {
            code = (code + perLength[length - 1]) << 1;
            next[length] = code;
        }
        table_.assign(std::size_t{1} << bits_, 0);
        for (std::size_t s = 0; s < count; ++s) {
            const unsigned length = lengths[s];
            if (length == 0) continue;
            uint32_t code = next[length]++, reversed = 0;
            // Codes are sent from their top bit, but Peek puts the first bit lowest, so 110 is
            // looked up as 011.
            for (unsigned b = 0; b < length; ++b, code >>= 1) reversed = reversed << 1 | (code & 1);
            if (reversed >= table_.size()) return false;  // more codes than lengths allow
            // Fills every index whose low bits are this code: with 3-bit indexes, the one-bit code
            // 0 takes 0, 2, 4 and 6. The length sits in the low four bits and is never 0, so a
            // zero entry means no code.
            for (std::size_t i = reversed; i < table_.size(); i += std::size_t{1} << length)
                table_[i] = uint16_t(s << 4 | length);
        }
        return true;
    }
    // The next symbol, or -1 for bits no code starts with.
    int Next(BitWalk& in) const {
        const uint16_t entry = table_[in.Peek(bits_)];
        if (entry == 0) return -1;
        in.Skip(entry & 15);
        return entry >> 4;
    }

private:
    std::vector<uint16_t> table_;
    unsigned bits_ = 0;
};

bool ReadDynamicCodes(BitWalk& in, Decoder& literals, Decoder& distances) {
    const unsigned literalCount = in.Take(5) + 257, distanceCount = in.Take(5) + 1;
    const unsigned lengthCount = in.Take(4) + 4;
    uint8_t lengthLengths[19] = {};
    for (unsigned i = 0; i < lengthCount; ++i) lengthLengths[kLengthOrder[i]] = uint8_t(in.Take(3));
    Decoder lengthCode;
    if (!lengthCode.Build(lengthLengths, 19)) return false;
    uint8_t lengths[286 + 30] = {};
    // Literal and distance lengths form one sequence, as a repeat may run from the first set into
    // the second.
    for (unsigned i = 0; i < literalCount + distanceCount;) {
        const int symbol = lengthCode.Next(in);
        if (symbol < 0) return false;
        unsigned repeat = 1;
        uint8_t value = uint8_t(symbol);
        if (symbol == 16) {
            // Symbol 16 repeats the length before it, so it cannot come first.
            if (i == 0) return false;
            value = lengths[i - 1], repeat = 3 + in.Take(2);
        } else if (symbol == 17) {
            value = 0, repeat = 3 + in.Take(3);
        } else if (symbol == 18) {
            value = 0, repeat = 11 + in.Take(7);
        }
        if (i + repeat > literalCount + distanceCount) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    return literals.Build(lengths, literalCount) &&
           distances.Build(lengths + literalCount, distanceCount);
}

void FixedCodes(Decoder& literals, Decoder& distances) {
    // Symbols 286 and 287 are never valid in data, and SkipSymbols refuses them, but they must be
    // counted: with them the 9-bit codes start at (48 + 152) << 1 = 400, without them at 396.
    uint8_t lengths[288 + 30];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 30);
    literals.Build(lengths, 288);
    distances.Build(lengths + 288, 30);
}

// Walks a block's symbols to its end of block.
bool SkipSymbols(BitWalk& in, const Decoder& literals, const Decoder& distances) {
    while (!in.Past()) {
        const int symbol = literals.Next(in);
        if (symbol < 0 || symbol > 285) return false;
        if (symbol < 256) continue;
        if (symbol == 256) return true;
        // A match is a length symbol, its extra bits, a distance symbol and its extra bits. The
        // extra bits' values do not matter, only how many there are.
        in.Skip(kLengthExtra[symbol - 257]);
        const int distance = distances.Next(in);
        if (distance < 0 || distance > 29) return false;
        in.Skip(kDistanceExtra[distance]);
    }
    return false;
}

}  // namespace

// The caller must leave kJointBytes of room after `size`; DeflateMatching holds them back from
// libdeflate.
std::size_t EndWithoutFinalBlock(uint8_t* stream, std::size_t size) {
    std::memset(stream + size, 0, kJointBytes);  // read by the walk near the end
    BitWalk in(stream, size);
    Decoder literals, distances;
    for (;;) {
        // Kept for each block, since the flag to clear lies at the start of the last one.
        const std::size_t start = in.At();
        const bool final = in.Take(1) != 0;
        const uint32_t type = in.Take(2);
        if (type == 0) {
            in.AlignToByte();
            const uint32_t length = in.Take(16);
            // The 16 bits are the length's complement, passed over unread.
            in.Skip(16 + std::size_t(length) * 8);
        } else if (type == 3) {
            return 0;
        } else {
            if (type == 1)
                FixedCodes(literals, distances);
            else if (!ReadDynamicCodes(in, literals, distances))
                return 0;
            if (!SkipSymbols(in, literals, distances)) return 0;
        }
        // Catches a stored block whose length reaches beyond the stream.
        if (in.Past()) return 0;
        if (!final) continue;
        // The final flag off; after the end, a stored block's three zero bits, the
        // byte boundary, and its empty length.
        const std::size_t end = in.At();
        stream[start / 8] &= uint8_t(~(1u << (start % 8)));
        // Clears the bits from `end` up in its byte; where `end` is on a byte boundary, that is
        // the whole next byte.
        stream[end / 8] &= uint8_t((1u << (end % 8)) - 1);
        // With `end` at bit 86, the three header bits reach into byte 11, which the loop clears;
        // the boundary is (86 + 10) / 8 = 12, and the stream ends at 16 bytes.
        const std::size_t boundary = (end + 3 + 7) / 8;
        for (std::size_t i = end / 8 + 1; i < boundary; ++i) stream[i] = 0;
        const uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
        std::memcpy(stream + boundary, empty, 4);
        return boundary + 4;
    }
}

}  // namespace imagelib::encode
