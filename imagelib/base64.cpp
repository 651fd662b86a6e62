// Base64Encode, Base64Decode: the standard alphabet with "=" padding, no line breaks.
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "imagelib/core/allocator.h"
#include "imagelib/imagelib.h"

namespace imagelib {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value: its position in the alphabet, or -1 for every other byte.
constexpr std::array<int8_t, 256> MakeValueTable() {
    std::array<int8_t, 256> table{};
    for (int8_t& value : table) value = -1;
    for (int position = 0; position < 64; ++position)
        table[static_cast<unsigned char>(kAlphabet[position])] = static_cast<int8_t>(position);
    return table;
}
constexpr std::array<int8_t, 256> kValue = MakeValueTable();
static_assert(kValue['A'] == 0 && kValue['/'] == 63 && kValue['='] == -1 && kValue[0] == -1);

// ---- encoding ----

void EncodeFullGroups(const uint8_t* in, std::size_t groups, char* out) {
    for (std::size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        const uint32_t bits = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        out[0] = kAlphabet[bits >> 18];
        out[1] = kAlphabet[(bits >> 12) & 63];
        out[2] = kAlphabet[(bits >> 6) & 63];
        out[3] = kAlphabet[bits & 63];
    }
}

// One or two trailing bytes; the missing ones count as zero, the pads are already there.
void EncodeTail(const uint8_t* in, std::size_t rest, char* out) {
    const uint32_t b0 = in[0];
    const uint32_t b1 = rest == 2 ? in[1] : 0;
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    if (rest == 2) out[2] = kAlphabet[(b1 & 15) << 2];
}

// ---- decoding ----

// One group of four character values, each 0..63 or -1 (outside the alphabet or
// past the end). Each of s1, s2, s3 decides whether its byte is written; a -1 in a
// multiplied term contributes its two's-complement bits (FC, F0 or C0).
uint8_t* DecodeGroup(int s0, int s1, int s2, int s3, uint8_t* out) {
    if (s1 >= 0) *out++ = static_cast<uint8_t>(s0 * 4 + (s1 >> 4));
    if (s2 >= 0) *out++ = static_cast<uint8_t>(s1 * 16 + (s2 >> 2));
    if (s3 >= 0) *out++ = static_cast<uint8_t>(s2 * 64 + s3);
    return out;
}

// Whole groups of four characters, no end checks; a group with any character
// outside the alphabet takes the general path.
uint8_t* DecodeFullGroups(const unsigned char* in, std::size_t groups, uint8_t* out) {
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        const int s0 = kValue[in[0]], s1 = kValue[in[1]], s2 = kValue[in[2]], s3 = kValue[in[3]];
        if ((s0 | s1 | s2 | s3) < 0) {
            out = DecodeGroup(s0, s1, s2, s3, out);
            continue;
        }
        const uint32_t bits =
            uint32_t(s0) << 18 | uint32_t(s1) << 12 | uint32_t(s2) << 6 | uint32_t(s3);
        out[0] = static_cast<uint8_t>(bits >> 16);
        out[1] = static_cast<uint8_t>(bits >> 8);
        out[2] = static_cast<uint8_t>(bits);
        out += 3;
    }
    return out;
}

// The last one to three characters: positions past the end have the value -1.
void DecodeShortGroup(const unsigned char* in, std::size_t count, uint8_t* out) {
    int s[4] = {-1, -1, -1, -1};
    for (std::size_t k = 0; k < count; ++k) s[k] = kValue[in[k]];
    DecodeGroup(s[0], s[1], s[2], s[3], out);
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

// A count of 0 or below or null bytes give the empty text, as does a text too long
// for memory (the library throws nothing).
std::string Base64Encode(const void* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0) return {};
    const auto n = static_cast<std::size_t>(count);
    try {
        std::string text((n + 2) / 3 * 4, '=');
        const auto* in = static_cast<const uint8_t*>(bytes);
        EncodeFullGroups(in, n / 3, text.data());
        if (n % 3 != 0) EncodeTail(in + n / 3 * 3, n % 3, text.data() + n / 3 * 4);
        return text;
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
}

// The buffer is as long as the text and zero-filled past the decoded bytes; `length`
// receives the text's length. Null, with `length` untouched, for an empty text or
// one longer than a 32-bit length can state. Null when the buffer cannot be had;
// `length` has then already received the text's length.
uint8_t* Base64Decode(const std::string& text, int32_t& length) {
    const std::size_t size = text.size();
    if (size < 1 || size > std::size_t(std::numeric_limits<int32_t>::max())) return nullptr;
    length = static_cast<int32_t>(size);
    auto* buffer = static_cast<uint8_t*>(AllocateZeroed(size, 1));
    if (buffer == nullptr) return nullptr;

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    uint8_t* out = DecodeFullGroups(in, size / 4, buffer);
    if (size % 4 != 0) DecodeShortGroup(in + size / 4 * 4, size % 4, out);
    return buffer;
}
