#include "imagelib/encode/png_run_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace imagelib::encode {
namespace {

constexpr int kLiteralLengthCodes = 286;  // literals, end of block, 29 length codes
constexpr int kEndOfBlock = 256;
constexpr unsigned kLongestCode = 15;
constexpr unsigned kLongestLengthCode = 7;  // of the code lengths' code
// Runs shorter than this are cheaper as literals: a photograph's filtered zeros
// take about as few bits each as a length code does.
constexpr std::size_t kShortestRun = 4;
constexpr std::size_t kLongestMatch = 258;
constexpr std::size_t kStoredMost = 65535;

struct LengthCode {
    uint8_t symbol;  // 0-28: code 257 + symbol
    uint8_t extraBits;
    uint8_t extra;
};

// The length code of every match length 3-258.
constexpr std::array<LengthCode, 259> MakeLengthCodes() {
    constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, 259> codes{};
    for (int symbol = 0; symbol < 29; ++symbol)
        for (int length = base[symbol]; length < (symbol < 28 ? base[symbol + 1] : 259); ++length)
            codes[std::size_t(length)] = {uint8_t(symbol), extra[symbol],
                                          uint8_t(length - base[symbol])};
    return codes;
}
constexpr std::array<LengthCode, 259> kLengthCodes = MakeLengthCodes();

// Eight bytes as a little-endian number, on any processor.
uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The top bit of each byte of v that is zero.
uint64_t ZeroBytes(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & kLow7) + kLow7) | v) & ~kLow7;
}

// The first byte from `at` on that is not `byte`, eight at a time.
std::size_t RunEnd(const uint8_t* data, std::size_t size, std::size_t at, uint8_t byte) {
    const uint64_t all = 0x0101010101010101ull * byte;
    for (; at + 8 <= size; at += 8)
        if (const uint64_t differ = Load64(data + at) ^ all)
            return at + std::size_t(__builtin_ctzll(differ) >> 3);
    while (at < size && data[at] == byte) ++at;
    return at;
}

// The matches of 3 to 258 bytes that make up a run of `length` (at least 3).
template <typename Run>
void Runs(std::size_t length, const Run& run) {
    while (length > 0) {  // none left shorter than 3
        const std::size_t piece = length <= kLongestMatch       ? length
                                  : length - kLongestMatch >= 3 ? kLongestMatch
                                                                : length - 3;
        run(piece);
        length -= piece;
    }
}

// Walks the bytes as literals and runs: `literal(byte)`, `literals4(p)` for the
// four bytes at p, and `run(length)` (3 to 258, repeating the byte before). A run
// is taken where a byte repeats the one before at least kShortestRun times.
// Words of eight bytes find where one may start; most of a photograph has none.
template <typename Literal, typename Literals4, typename Run>
void Walk(const uint8_t* data, std::size_t size, bool started, uint8_t previous,
          const Literal& literal, const Literals4& literals4, const Run& run) {
    static_assert(kShortestRun == 4, "the word test looks for four repeats");
    constexpr uint64_t kStarts = 0x0000000080808080ull;  // repeats starting at bytes 0-3
    std::size_t i = 0;
    if (!started && size > 0) literal(data[i++]);
    while (i < size) {
        const uint8_t before = i > 0 ? data[i - 1] : previous;
        if (i > 0 && i + 8 <= size) {
            const uint64_t same = ZeroBytes(Load64(data + i) ^ Load64(data + i - 1));
            const uint64_t starts = same & same >> 8 & same >> 16 & same >> 24 & kStarts;
            if (starts == 0) {
                literals4(data + i);
                i += 4;
                continue;
            }
            const std::size_t first = i + std::size_t(__builtin_ctzll(starts) >> 3);
            while (i < first) literal(data[i++]);
        } else if (data[i] != before) {
            literal(data[i++]);
            continue;
        }
        const uint8_t byte = data[i];
        const std::size_t end = RunEnd(data, size, i + 1, byte);
        const std::size_t length = end - i;
        if (length < kShortestRun)
            for (std::size_t k = 0; k < length; ++k) literal(byte);
        else
            Runs(length, run);
        i = end;
    }
}

// Code lengths of at most `limit` bits for symbols of these frequencies (0: unused)
// that form a complete prefix code, shorter ones for the more frequent symbols.
// At least two symbols get a length.
template <std::size_t N>
std::array<uint8_t, N> CodeLengths(const std::array<uint32_t, N>& frequency, unsigned limit) {
    std::array<uint16_t, N> order{};
    std::size_t used = 0;
    for (std::size_t s = 0; s < N; ++s)
        if (frequency[s] != 0) order[used++] = uint16_t(s);
    for (std::size_t s = 0; used < 2; ++s)  // a code needs two symbols
        if (frequency[s] == 0) order[used++] = uint16_t(s);
    std::stable_sort(order.begin(), order.begin() + used,
                     [&](uint16_t a, uint16_t b) { return frequency[a] < frequency[b]; });

    // Huffman's tree by two queues: leaves in order, inner nodes as they are made.
    std::array<uint64_t, 2 * N> weight{};
    std::array<uint16_t, 2 * N> parent{};
    for (std::size_t i = 0; i < used; ++i) weight[i] = std::max<uint32_t>(frequency[order[i]], 1);
    std::size_t leaf = 0, inner = used, made = used;
    const auto take = [&]() {
        const bool leafFirst = leaf < used && (inner == made || weight[leaf] <= weight[inner]);
        return leafFirst ? leaf++ : inner++;
    };
    while (made < 2 * used - 1) {
        const std::size_t a = take(), b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = uint16_t(made);
        ++made;
    }
    // Depths from the root down; counted per length, the longest folded to `limit`.
    std::array<uint8_t, 2 * N> depth{};
    std::array<uint32_t, 64> count{};
    for (std::size_t node = made - 1; node-- > 0;) depth[node] = uint8_t(depth[parent[node]] + 1);
    for (std::size_t i = 0; i < used; ++i) ++count[std::min<unsigned>(depth[i], limit)];
    uint64_t kraft = 0;
    for (unsigned length = 1; length <= limit; ++length)
        kraft += uint64_t(count[length]) << (limit - length);
    while (kraft > (uint64_t{1} << limit)) {  // lengthen a shorter code to make room
        --count[limit];
        for (unsigned length = limit - 1; length > 0; --length)
            if (count[length] != 0) {
                --count[length];
                count[length + 1] += 2;
                break;
            }
        --kraft;
    }
    // The rarest symbols take the longest codes.
    std::array<uint8_t, N> lengths{};
    std::size_t next = 0;
    for (unsigned length = limit; length > 0; --length)
        for (uint32_t k = 0; k < count[length]; ++k) lengths[order[next++]] = uint8_t(length);
    return lengths;
}

// Canonical codes for the lengths, bit-reversed as the stream sends them.
template <std::size_t N>
std::array<uint16_t, N> Codes(const std::array<uint8_t, N>& lengths) {
    std::array<uint16_t, 16> count{}, next{};
    for (uint8_t length : lengths) ++count[length];
    count[0] = 0;
    for (unsigned length = 1, code = 0; length < 16; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = uint16_t(code);
    }
    std::array<uint16_t, N> codes{};
    for (std::size_t s = 0; s < N; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) continue;
        unsigned code = next[length]++, reversed = 0;
        for (unsigned bit = 0; bit < length; ++bit, code >>= 1)
            reversed = (reversed << 1) | (code & 1);
        codes[s] = uint16_t(reversed);
    }
    return codes;
}

// The code lengths of the literal/length and distance codes, run-length coded as
// the dynamic block header sends them: symbols 0-18 with their extra bits.
struct HeaderSymbol {
    uint8_t symbol, extra;
};

std::vector<HeaderSymbol> HeaderSymbols(const uint8_t* lengths, std::size_t count) {
    std::vector<HeaderSymbol> symbols;
    for (std::size_t i = 0; i < count;) {
        const uint8_t length = lengths[i];
        std::size_t run = 1;
        while (i + run < count && lengths[i + run] == length) ++run;
        i += run;
        if (length == 0) {
            for (; run >= 11; run -= std::min<std::size_t>(run, 138))
                symbols.push_back({18, uint8_t(std::min<std::size_t>(run, 138) - 11)});
            if (run >= 3) symbols.push_back({17, uint8_t(run - 3)}), run = 0;
        } else {
            symbols.push_back({length, 0}), --run;
            for (; run >= 3; run -= std::min<std::size_t>(run, 6))
                symbols.push_back({16, uint8_t(std::min<std::size_t>(run, 6) - 3)});
        }
        while (run-- > 0) symbols.push_back({length, 0});
    }
    return symbols;
}

constexpr uint8_t kHeaderExtraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint8_t kHeaderOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

std::size_t RunDeflater::Bound(std::size_t size) {
    // Each block at worst stored: 5 bytes a stored piece and one of alignment;
    // Add calls of at least 32 KiB (all but the last) make at most this many.
    const std::size_t blocks = size / 32768 + 2 + size / kBlockBytes;
    return size + blocks * (5 * (kBlockBytes / kStoredMost + 1) + 1) + 16;
}

void RunDeflater::Put(uint32_t bits, unsigned count) {
    bits_ |= uint64_t(bits) << count_;
    count_ += count;
    if (count_ >= 32) {
        for (int k = 0; k < 4; ++k) out_[written_++] = uint8_t(bits_ >> (8 * k));
        bits_ >>= 32;
        count_ -= 32;
    }
}

// To the next byte boundary, the unused bits zero.
void RunDeflater::Flush() {
    for (; count_ > 0; count_ = count_ > 8 ? count_ - 8 : 0, bits_ >>= 8)
        out_[written_++] = uint8_t(bits_);
    bits_ = 0;
}

void RunDeflater::Add(const uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kBlockBytes)
        AddBlock(data + at, std::min(kBlockBytes, size - at));
}

void RunDeflater::Stored(const uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kStoredMost) {
        const std::size_t piece = std::min(kStoredMost, size - at);
        Put(0, 3);  // not final, stored
        Flush();
        const uint8_t head[4] = {uint8_t(piece), uint8_t(piece >> 8), uint8_t(~piece),
                                 uint8_t(~piece >> 8)};
        std::memcpy(out_ + written_, head, 4);
        std::memcpy(out_ + written_ + 4, data + at, piece);
        written_ += 4 + piece;
    }
}

void RunDeflater::AddBlock(const uint8_t* data, std::size_t size) {
    std::array<uint32_t, kLiteralLengthCodes> frequency{};
    std::array<std::array<uint32_t, 256>, 3> more{};  // four counts, fewer stalls
    frequency[kEndOfBlock] = 1;
    uint64_t runs = 0, extraBits = 0;
    Walk(
        data, size, started_, previous_, [&](uint8_t byte) { ++frequency[byte]; },
        [&](const uint8_t* p) {
            ++frequency[p[0]], ++more[0][p[1]], ++more[1][p[2]], ++more[2][p[3]];
        },
        [&](std::size_t length) {
            const LengthCode& code = kLengthCodes[length];
            ++frequency[257 + code.symbol];
            ++runs;
            extraBits += code.extraBits;
        });
    for (int b = 0; b < 256; ++b) frequency[b] += more[0][b] + more[1][b] + more[2][b];
    const auto lengths = CodeLengths(frequency, kLongestCode);
    std::size_t literalCodes = kLiteralLengthCodes;
    while (lengths[literalCodes - 1] == 0) --literalCodes;

    // The header: both codes' lengths (one distance code, distance 1, of one bit)
    // by the code lengths' own code.
    std::array<uint8_t, kLiteralLengthCodes + 1> sent{};
    std::copy(lengths.begin(), lengths.begin() + literalCodes, sent.begin());
    sent[literalCodes] = 1;
    const std::vector<HeaderSymbol> header = HeaderSymbols(sent.data(), literalCodes + 1);
    std::array<uint32_t, 19> headerFrequency{};
    for (const HeaderSymbol& h : header) ++headerFrequency[h.symbol];
    const auto headerLengths = CodeLengths(headerFrequency, kLongestLengthCode);
    std::size_t headerCodes = 19;
    while (headerCodes > 4 && headerLengths[kHeaderOrder[headerCodes - 1]] == 0) --headerCodes;

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * headerCodes + runs + extraBits;
    for (const HeaderSymbol& h : header)
        bits += headerLengths[h.symbol] + kHeaderExtraBits[h.symbol];
    for (int s = 0; s < kLiteralLengthCodes; ++s) bits += uint64_t(frequency[s]) * lengths[s];
    const uint64_t storedBits = 8 * (size + 5 * ((size + kStoredMost - 1) / kStoredMost) + 1);
    if (bits >= storedBits) {
        Stored(data, size);
    } else {
        const auto codes = Codes(lengths);
        const auto headerCodeBits = Codes(headerLengths);
        Put(2 << 1, 3);  // not final, dynamic codes
        Put(uint32_t(literalCodes - 257), 5);
        Put(0, 5);  // one distance code
        Put(uint32_t(headerCodes - 4), 4);
        for (std::size_t i = 0; i < headerCodes; ++i) Put(headerLengths[kHeaderOrder[i]], 3);
        for (const HeaderSymbol& h : header) {
            Put(headerCodeBits[h.symbol], headerLengths[h.symbol]);
            Put(h.extra, kHeaderExtraBits[h.symbol]);
        }
        Walk(
            data, size, started_, previous_, [&](uint8_t byte) { Put(codes[byte], lengths[byte]); },
            [&](const uint8_t* p) {  // two codes of at most 15 bits at a time
                Put(codes[p[0]] | uint32_t(codes[p[1]]) << lengths[p[0]],
                    lengths[p[0]] + lengths[p[1]]);
                Put(codes[p[2]] | uint32_t(codes[p[3]]) << lengths[p[2]],
                    lengths[p[2]] + lengths[p[3]]);
            },
            [&](std::size_t length) {
                const LengthCode& code = kLengthCodes[length];
                const int symbol = 257 + code.symbol;
                Put(codes[symbol] | uint32_t(code.extra) << lengths[symbol],
                    lengths[symbol] + code.extraBits);
                Put(0, 1);  // distance 1
            });
        Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
    }
    if (size > 0) {
        started_ = true;
        previous_ = data[size - 1];
    }
}

std::size_t RunDeflater::Finish(bool last) {
    if (last) {
        Put(1 | 1 << 1, 3 + 7);  // final, fixed codes, end of block (seven zero bits)
        Flush();
    } else {
        Put(0, 3);  // not final, stored, empty: the stream goes on at a byte boundary
        Flush();
        const uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
        std::memcpy(out_ + written_, empty, 4);
        written_ += 4;
    }
    return written_;
}

}  // namespace imagelib::encode
