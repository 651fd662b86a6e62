#include "imagelib/encode/png_run_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace imagelib::encode {
namespace {

constexpr int kLiteralLengthCodes = 286;  // literals, end of block, 29 length codes
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;
constexpr unsigned kLongestCode = 15;
constexpr unsigned kLongestLengthCode = 7;  // of the code lengths' code
// Runs shorter than this are cheaper as literals: a photograph's filtered zeros
// take about as few bits each as a length code does.
constexpr std::size_t kShortestRun = 4;
constexpr std::size_t kLongestMatch = 258;
constexpr std::size_t kStoredMost = 65535;
// Repeats: eight bytes at every position go into the hash table, and every
// fourth position (where no run starts) looks a repeat up there.
constexpr std::size_t kShortestRepeat = 8;
constexpr std::size_t kWindow = 32768;
constexpr unsigned kHashBits = 15;
constexpr std::size_t kHashBytes = (std::size_t{1} << kHashBits) * sizeof(uint32_t);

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

struct DistanceCode {
    uint8_t symbol;  // 0-29
    uint8_t extraBits;
    uint16_t extra;
};

DistanceCode DistanceCodeOf(std::size_t distance) {
    const unsigned x = unsigned(distance - 1);
    if (x < 4) return {uint8_t(x), 0, 0};
    const unsigned top = unsigned(std::bit_width(x)) - 1;  // 2 or more
    return {uint8_t(2 * top + ((x >> (top - 1)) & 1)), uint8_t(top - 1),
            uint16_t(x & ((1u << (top - 1)) - 1))};
}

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

uint32_t HashOf(uint64_t eightBytes) {
    return uint32_t((eightBytes * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

// How many bytes from `a` on equal those from `b` on, up to `most`.
std::size_t SameBytes(const uint8_t* a, const uint8_t* b, std::size_t most) {
    std::size_t n = 0;
    for (; n + 8 <= most; n += 8)
        if (const uint64_t differ = Load64(a + n) ^ Load64(b + n))
            return n + std::size_t(__builtin_ctzll(differ) >> 3);
    while (n < most && a[n] == b[n]) ++n;
    return n;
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
    // The last eight: the bit writer's store past its last byte.
    const std::size_t blocks = size / 32768 + 2 + size / kBlockBytes;
    return size + blocks * (5 * (kBlockBytes / kStoredMost + 1) + 1) + 16 + 8;
}

// Eight bytes stored at `at` whatever they hold: whole bytes of the pending bits
// move on, the rest stay pending (fewer than eight).
void RunDeflater::Bits::Put(uint64_t bits, unsigned n) {
    pending |= bits << count;
    count += n;
    uint64_t word = pending;
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out + written, &word, sizeof word);
    const unsigned bytes = count >> 3;
    written += bytes;
    pending >>= 8 * bytes;  // at most 56: count stays under 64
    count &= 7;
}

void RunDeflater::Bits::Flush() {
    for (; count > 0; count = count > 8 ? count - 8 : 0, pending >>= 8)
        out[written++] = uint8_t(pending);
    pending = 0;
}

void RunDeflater::Stored(const uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kStoredMost) {
        const std::size_t piece = std::min(kStoredMost, size - at);
        bits_.Put(0, 3);  // not final, stored
        bits_.Flush();
        const uint8_t head[4] = {uint8_t(piece), uint8_t(piece >> 8), uint8_t(~piece),
                                 uint8_t(~piece >> 8)};
        std::memcpy(bits_.out + bits_.written, head, 4);
        std::memcpy(bits_.out + bits_.written + 4, data + at, piece);
        bits_.written += 4 + piece;
    }
}

struct RunDeflater::Match {
    uint32_t literals;  // before it
    uint16_t length;    // 3-258; 0 for the literals after the block's last match
    uint16_t distance;  // 1-32768
};

struct RunDeflater::Counts {
    std::array<uint32_t, kLiteralLengthCodes> literal{};
    std::array<uint32_t, kDistanceCodes> distance{};
    std::array<std::array<uint32_t, 256>, 3> more{};  // four counts of literals, fewer stalls
    uint64_t extraBits = 0;

    void Literals(const uint8_t* p, std::size_t n) {
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4)
            ++literal[p[k]], ++more[0][p[k + 1]], ++more[1][p[k + 2]], ++more[2][p[k + 3]];
        for (; k < n; ++k) ++literal[p[k]];
    }
    void Add(std::size_t length, std::size_t back) {
        const LengthCode& l = kLengthCodes[length];
        const DistanceCode d = DistanceCodeOf(back);
        ++literal[257 + l.symbol];
        ++distance[d.symbol];
        extraBits += l.extraBits + d.extraBits;
    }
    void Merge() {
        for (int b = 0; b < 256; ++b) literal[b] += more[0][b] + more[1][b] + more[2][b];
    }
};

std::size_t RunDeflater::ScratchBytes(std::size_t largestAdd, bool repeats) {
    // At most one match per three bytes of a block, and the literals after the last.
    const std::size_t block = std::min(largestAdd, kBlockBytes);
    return (repeats ? kHashBytes : 0) + (block / 3 + 2) * sizeof(Match);
}

RunDeflater::RunDeflater(uint8_t* out, void* scratch, bool repeats)
    : bits_{out},
      matches_(
          reinterpret_cast<Match*>(static_cast<uint8_t*>(scratch) + (repeats ? kHashBytes : 0))),
      hash_(static_cast<uint32_t*>(scratch)),
      repeats_(repeats) {}

// Bytes [from, to) of `base` as matches and the literals between them, into
// matches_ (the last entry the literals after the last match), counted; returns
// how many matches. A run is taken where a byte repeats the one before at least
// kShortestRun times: words of eight bytes find where one may start (most of a
// photograph has none). Where four bytes start none, a repeat may.
std::size_t RunDeflater::FindMatches(const uint8_t* base, std::size_t from, std::size_t to,
                                     Counts& counts) {
    static_assert(kShortestRun == 4, "the word test looks for four repeats");
    constexpr uint64_t kStarts = 0x0000000080808080ull;  // repeats starting at bytes 0-3
    std::size_t matches = 0, i = from, literalsFrom = from, lastDistance = 0;
    const auto match = [&](std::size_t at, std::size_t length, std::size_t distance) {
        counts.Literals(base + literalsFrom, at - literalsFrom);
        matches_[matches++] = {uint32_t(at - literalsFrom), uint16_t(length), uint16_t(distance)};
        counts.Add(length, distance);
        literalsFrom = at + length;
    };
    // A repeat of at least kShortestRepeat bytes that takes in the bytes at i, taken
    // as a match: where it ends; 0 where there is none.
    static_assert(kShortestRepeat == 8, "repeats are found by words of eight bytes");
    const auto repeat = [&]() -> std::size_t {
        const uint64_t word = Load64(base + i);
        uint32_t& slot = hash_[HashOf(word)];
        const std::size_t candidate = slot;
        slot = uint32_t(i);
        for (std::size_t k = 1; k < 4; ++k) hash_[HashOf(Load64(base + i + k))] = uint32_t(i + k);
        std::size_t distance = 0;
        if (lastDistance != 0 && lastDistance <= i && Load64(base + i - lastDistance) == word)
            distance = lastDistance;
        else if (i - candidate - 1 < kWindow && Load64(base + candidate) == word)
            distance = i - candidate;
        if (distance == 0) return 0;
        std::size_t start = i;
        while (start > literalsFrom && start > distance &&
               base[start - 1] == base[start - 1 - distance])
            --start;
        const std::size_t length =
            SameBytes(base + start, base + start - distance, std::min(kLongestMatch, to - start));
        match(start, length, distance);
        lastDistance = distance;
        return start + length;
    };
    if (i == 0 && !started_ && i < to) ++i;  // the very first byte: nothing to run from
    while (i < to) {
        if (i > 0 && i + 8 <= to) {
            const uint64_t same = ZeroBytes(Load64(base + i) ^ Load64(base + i - 1));
            const uint64_t starts = same & same >> 8 & same >> 16 & same >> 24 & kStarts;
            if (starts == 0) {
                const std::size_t after = repeats_ && i + 11 <= to ? repeat() : 0;
                i = after != 0 ? after : i + 4;
                continue;
            }
            i += std::size_t(__builtin_ctzll(starts) >> 3);
        } else if (base[i] != (i > 0 ? base[i - 1] : previous_)) {
            ++i;
            continue;
        }
        const std::size_t end = RunEnd(base, to, i + 1, base[i]);
        if (end - i >= kShortestRun) {
            std::size_t at = i;
            Runs(end - i, [&](std::size_t piece) { match(at, piece, 1), at += piece; });
        }
        i = end;
    }
    counts.Literals(base + literalsFrom, to - literalsFrom);
    matches_[matches] = {uint32_t(to - literalsFrom), 0, 0};
    return matches;
}

void RunDeflater::Add(const uint8_t* data, std::size_t size) {
    if (repeats_) std::memset(hash_, 0, kHashBytes);
    for (std::size_t at = 0; at < size; at += kBlockBytes)
        AddBlock(data, at, std::min(size, at + kBlockBytes));
    if (size > 0) {
        started_ = true;
        previous_ = data[size - 1];
    }
}

void RunDeflater::AddBlock(const uint8_t* base, std::size_t from, std::size_t to) {
    Counts counts;
    counts.literal[kEndOfBlock] = 1;
    const std::size_t matches = FindMatches(base, from, to, counts);
    counts.Merge();
    const auto lengths = CodeLengths(counts.literal, kLongestCode);
    std::size_t literalCodes = kLiteralLengthCodes;
    while (lengths[literalCodes - 1] == 0) --literalCodes;
    // Runs alone need one distance code (distance 1) of one bit.
    std::size_t distanceCodes = kDistanceCodes;
    while (distanceCodes > 1 && counts.distance[distanceCodes - 1] == 0) --distanceCodes;
    std::array<uint8_t, kDistanceCodes> distanceLengths{1};
    if (distanceCodes > 1) distanceLengths = CodeLengths(counts.distance, kLongestCode);
    while (distanceCodes > 1 && distanceLengths[distanceCodes - 1] == 0) --distanceCodes;

    // The header: both codes' lengths by the code lengths' own code.
    std::array<uint8_t, kLiteralLengthCodes + kDistanceCodes> sent{};
    std::copy(lengths.begin(), lengths.begin() + literalCodes, sent.begin());
    std::copy(distanceLengths.begin(), distanceLengths.begin() + distanceCodes,
              sent.begin() + literalCodes);
    const std::vector<HeaderSymbol> header =
        HeaderSymbols(sent.data(), literalCodes + distanceCodes);
    std::array<uint32_t, 19> headerFrequency{};
    for (const HeaderSymbol& h : header) ++headerFrequency[h.symbol];
    const auto headerLengths = CodeLengths(headerFrequency, kLongestLengthCode);
    std::size_t headerCodes = 19;
    while (headerCodes > 4 && headerLengths[kHeaderOrder[headerCodes - 1]] == 0) --headerCodes;

    uint64_t codedBits = 3 + 5 + 5 + 4 + 3 * headerCodes + counts.extraBits;
    for (const HeaderSymbol& h : header)
        codedBits += headerLengths[h.symbol] + kHeaderExtraBits[h.symbol];
    for (int s = 0; s < kLiteralLengthCodes; ++s)
        codedBits += uint64_t(counts.literal[s]) * lengths[s];
    for (int s = 0; s < kDistanceCodes; ++s)
        codedBits += uint64_t(counts.distance[s]) * distanceLengths[s];
    const std::size_t size = to - from;
    const uint64_t storedBits = 8 * (size + 5 * ((size + kStoredMost - 1) / kStoredMost) + 1);
    if (codedBits >= storedBits) return Stored(base + from, size);

    const auto codes = Codes(lengths);
    const auto distanceBits = Codes(distanceLengths);
    const auto headerCodeBits = Codes(headerLengths);
    Bits bits = bits_;
    bits.Put(2 << 1, 3);  // not final, dynamic codes
    bits.Put(uint32_t(literalCodes - 257), 5);
    bits.Put(uint32_t(distanceCodes - 1), 5);
    bits.Put(uint32_t(headerCodes - 4), 4);
    for (std::size_t i = 0; i < headerCodes; ++i) bits.Put(headerLengths[kHeaderOrder[i]], 3);
    for (const HeaderSymbol& h : header) {
        bits.Put(headerCodeBits[h.symbol], headerLengths[h.symbol]);
        bits.Put(h.extra, kHeaderExtraBits[h.symbol]);
    }
    const uint8_t* p = base + from;
    for (std::size_t m = 0; m <= matches; ++m) {
        const Match& match = matches_[m];
        const uint8_t* literalsEnd = p + match.literals;
        for (; p + 3 <= literalsEnd; p += 3) {  // three codes of at most 15 bits at a time
            const unsigned first = lengths[p[0]], second = first + lengths[p[1]];
            bits.Put(codes[p[0]] | uint64_t(codes[p[1]]) << first | uint64_t(codes[p[2]]) << second,
                     second + lengths[p[2]]);
        }
        for (; p < literalsEnd; ++p) bits.Put(codes[*p], lengths[*p]);
        if (match.length == 0) break;
        const LengthCode& l = kLengthCodes[match.length];
        const int symbol = 257 + l.symbol;
        const DistanceCode d = DistanceCodeOf(match.distance);
        const unsigned lengthBits = lengths[symbol] + l.extraBits;  // 20 at most, 48 in all
        bits.Put(
            codes[symbol] | uint64_t(l.extra) << lengths[symbol] |
                uint64_t(distanceBits[d.symbol] | uint32_t(d.extra) << distanceLengths[d.symbol])
                    << lengthBits,
            lengthBits + distanceLengths[d.symbol] + d.extraBits);
        p += match.length;
    }
    bits.Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
    bits_ = bits;
}
std::size_t RunDeflater::Finish(bool last) {
    if (last) {
        bits_.Put(1 | 1 << 1, 3 + 7);  // final, fixed codes, end of block (seven zero bits)
        bits_.Flush();
    } else {
        bits_.Put(0, 3);  // not final, stored, empty: the stream goes on at a byte boundary
        bits_.Flush();
        const uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
        std::memcpy(bits_.out + bits_.written, empty, 4);
        bits_.written += 4;
    }
    return bits_.written;
}

}  // namespace imagelib::encode
