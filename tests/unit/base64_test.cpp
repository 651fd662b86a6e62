// Base64Encode / Base64Decode: RFC 4648 vectors, the decoder's handling of odd
// texts, round trips and a comparison with a plain reference decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/imagelib.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A character's index in this string is its 6-bit value, so 'A' is 0 and '/' is 63. The reference
// decoder searches it and the random texts draw from it, so reordering it breaks both.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// An empty vector may hand over a null pointer with count 0, which the encoder answers with the
// empty text.
std::string Encode(const Bytes& bytes) {
    return Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The whole decoded buffer (as long as the text), or nothing for null.
struct Decoded {
    bool isNull = true;
    Bytes buffer;
    // No text size is negative, so a decoder that forgets to store the length fails the comparison
    // instead of passing by luck.
    int32_t length = -12345;
};

Decoded Decode(const std::string& text) {
    Decoded result;
    // The copy below reads text.size() bytes, so it relies on the decoder allocating and filling
    // the whole buffer, not just the decoded part. The caller owns the result and releases it with
    // std::free.
    uint8_t* buffer = Base64Decode(text, result.length);
    if (buffer != nullptr) {
        result.isNull = false;
        result.buffer.assign(buffer, buffer + text.size());
        std::free(buffer);
    }
    return result;
}

// Straight from the decoding rules: search the alphabet for each character's
// value, -1 when absent or past the end; each group writes what its s1, s2, s3 allow.
Bytes ReferenceDecode(const std::string& text) {
    const auto valueAt = [&](std::size_t k) {
        // The bounds test comes first, so a short last group reads as if its absent characters
        // were invalid.
        if (k >= text.size()) return -1;
        for (int position = 0; position < 64; ++position)
            if (kAlphabet[position] == text[k]) return position;
        return -1;
    };
    // The zero fill supplies the expected tail. A full group advances the cursor by at most three
    // for four characters, and a short group by fewer than its length, so the writes stay inside.
    Bytes buffer(text.size(), 0);
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const int s1 = valueAt(i + 1), s2 = valueAt(i + 2), s3 = valueAt(i + 3);
        // Each byte depends on the validity of its second character alone; an invalid first one
        // still takes part as -1. For "?AAA" the sum is -1 * 4 + 0 = -4, stored as 0xFC.
        if (s1 >= 0) buffer[cursor++] = static_cast<uint8_t>(valueAt(i) * 4 + (s1 >> 4));
        if (s2 >= 0) buffer[cursor++] = static_cast<uint8_t>(s1 * 16 + (s2 >> 2));
        if (s3 >= 0) buffer[cursor++] = static_cast<uint8_t>(s2 * 64 + s3);
    }
    return buffer;
}

Bytes BytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(Base64Encode, ReproducesTheRfcVectors) {
    // The lengths 0 to 6 pass twice through each remainder modulo 3, and so through each amount of
    // padding.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors)
        EXPECT_EQ(Encode(BytesOf(plain)), encoded) << plain;
    // One byte 0xFF splits into 111111 and 11 filled up with 0000, values 63 and 48, hence "/w".
    // The next two lines reach the last two alphabet characters in other positions, and the zero
    // bytes show that a real 'A' differs from padding.
    EXPECT_EQ(Encode({0xFF}), "/w==");
    EXPECT_EQ(Encode({0xFF, 0xFF}), "//8=");
    EXPECT_EQ(Encode({0xFB, 0xFF, 0xBF}), "+/+/");
    EXPECT_EQ(Encode({0, 0, 0, 0}), "AAAAAA==");
}

TEST(Base64Encode, CountsOfZeroOrBelowOrNoBytesGiveTheEmptyText) {
    EXPECT_EQ(Base64Encode(nullptr, 0), "");
    const uint8_t byte = 0x41;
    // A valid pointer here shows that the negative count alone is enough for an empty result.
    EXPECT_EQ(Base64Encode(&byte, -1), "");
    EXPECT_EQ(Base64Encode(nullptr, INT32_MIN), "");
    // With null the count must not matter. INT32_MAX also catches a size calculation such as count
    // + 2 done in 32 bits before the pointer is tested.
    for (int32_t count : {1, 2, 3, 4, INT32_MAX})
        EXPECT_EQ(Base64Encode(nullptr, count), "") << count;
}

TEST(Base64Encode, ReadsExactlyCountBytes) {
    // Bytes past the count must not leak into the last group.
    const uint8_t bytes[] = {0x4D, 0xFF, 0xFF};
    // 0x4D is 010011 01, so the second character is 01 0000 = 16, 'Q'. If the following 0xFF
    // leaked in, it would be 01 1111 = 31, 'f'.
    EXPECT_EQ(Base64Encode(bytes, 1), "TQ==");
    EXPECT_EQ(Base64Encode(bytes, 2), "Tf8=");
}

TEST(Base64Decode, GivesABufferAsLongAsTheTextAndItsLength) {
    using namespace std::string_literals;
    // Each expected vector has the length of its text, zeros included. In the line-break case the
    // second group is "\r\nTW" with values -1, -1, 19, 22: no first byte, then -16 + 4 = 0xF4 and
    // the low byte of 19 * 64 + 22 = 0xD6. The last group "Fu" gives 5 * 4 + 2 = 0x16.
    const std::pair<std::string, Bytes> cases[] = {
        {"TWFu", {0x4D, 0x61, 0x6E, 0}},
        {"TWE=", {0x4D, 0x61, 0, 0}},
        {"TQ==", {0x4D, 0, 0, 0}},
        {"TQ==TQ==", {0x4D, 0x4D, 0, 0, 0, 0, 0, 0}},
        {"Zm9vYmFy", {'f', 'o', 'o', 'b', 'a', 'r', 0, 0}},
        {"Zm9vYg==", {'f', 'o', 'o', 'b', 0, 0, 0, 0}},
        {"T", {0}},         // one character decodes nothing
        {"TQ", {0x4D, 0}},  // unpadded short groups
        {"TWE", {0x4D, 0x61, 0}},
        {"TWFu\r\nTWFu", {0x4D, 0x61, 0x6E, 0xF4, 0xD6, 0x16, 0, 0, 0, 0}},  // breaks not skipped
        {"?AAA", {0xFC, 0, 0, 0}},        // s0 = -1 contributes FC
        {"A?A=", {0xF0, 0, 0, 0}},        // s1 = -1 contributes F0
        {"AA?A", {0x00, 0xC0, 0, 0}},     // s2 = -1 contributes C0
        {"TW\0u"s, {0x4D, 0xEE, 0, 0}},   // an embedded NUL is outside the alphabet
        {"TQ==\0"s, {0x4D, 0, 0, 0, 0}},  // ... and counts in the length
        {"====", {0, 0, 0, 0}},
        {"TQ==\xFF\x80Q=", {0x4D, 0xF4, 0, 0, 0, 0, 0, 0}},  // s1 = -1: s0 unused
    };
    for (const auto& [text, expected] : cases) {
        const Decoded decoded = Decode(text);
        ASSERT_FALSE(decoded.isNull) << text;
        EXPECT_EQ(decoded.buffer, expected) << text;
        EXPECT_EQ(decoded.length, static_cast<int32_t>(text.size())) << text;
    }
}

TEST(Base64Decode, EmptyTextGivesNullAndLeavesTheLength) {
    int32_t length = 777;
    EXPECT_EQ(Base64Decode(std::string(), length), nullptr);
    // Callers can't take the length from this path: it keeps whatever it held before the call.
    EXPECT_EQ(length, 777);
}

TEST(Base64Decode, OutOfMemoryGivesNullAfterStoringTheLength) {
    int32_t length = 777;
    imagelib::FailAllocationsAfter(0);
    uint8_t* buffer = Base64Decode("TWFu", length);
    // The failure switch is reset before any expectation runs, so that later allocations, in this
    // test or the next, are not refused.
    imagelib::FailAllocationsAfter(-1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 4);
    std::free(buffer);
}

TEST(Base64, RandomBytesRoundTrip) {
    // The fixed seed makes a failing size reproducible.
    std::mt19937 random(20240531);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 100; ++n) sizes.push_back(n);
    // 65536, 65537 and 65538 leave remainders 1, 2 and 0 modulo 3, so each padding form is also
    // tried on a large buffer.
    for (std::size_t n : {1000u, 4095u, 65536u, 65537u, 65538u}) sizes.push_back(n);
    for (std::size_t n : sizes) {
        Bytes bytes(n);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        const std::string text = Encode(bytes);
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4) << n;
        // The outer modulo turns 3 into 0 for whole groups: n = 4 gives 2 pads, n = 5 gives 1, n =
        // 6 gives none.
        const std::size_t pads = (3 - n % 3) % 3;
        ASSERT_EQ(text.find_first_not_of(kAlphabet), pads ? text.size() - pads : std::string::npos)
            << n;
        // Without pads the search starts at the end of the text and finds nothing, so one check
        // serves both cases.
        ASSERT_EQ(text.find_first_not_of('=', text.size() - pads), std::string::npos) << n;

        const Decoded decoded = Decode(text);
        ASSERT_FALSE(decoded.isNull) << n;
        ASSERT_EQ(decoded.length, static_cast<int32_t>(text.size()));
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), decoded.buffer.begin())) << n;
        ASSERT_TRUE(std::all_of(decoded.buffer.begin() + n, decoded.buffer.end(), [](uint8_t b) {
            return b == 0;
        })) << n;
    }
}

// Texts of any length built from valid characters, pads, line breaks, NULs, high
// bytes and random bytes, in runs, so that both clean and damaged groups occur.
TEST(Base64Decode, MatchesTheReferenceOnArbitraryTexts) {
    std::mt19937 random(7);
    // The NUL is added as a counted string because a plain literal would stop at it.
    const std::string junk = std::string("=\r\n \t?-_.", 9) + std::string(1, '\0') + "\x80\xFF";
    for (int round = 0; round < 3000; ++round) {
        // At least one character, since an empty text decodes to null and would trip the assertion
        // below.
        const std::size_t size = 1 + random() % (round < 2500 ? 64 : 2000);
        // About a quarter of the rounds get 0 percent and stay undamaged, as the unsigned draw
        // below is then never under the limit.
        const unsigned junkPercent = random() % 4 == 0 ? 0 : random() % 60;
        std::string text(size, 'A');
        for (char& c : text) {
            if (random() % 100 >= junkPercent)
                c = kAlphabet[random() % 64];
            else if (random() % 4 != 0)
                c = junk[random() % junk.size()];
            else
                c = static_cast<char>(random());
        }
        const Decoded decoded = Decode(text);
        ASSERT_FALSE(decoded.isNull);
        ASSERT_EQ(decoded.length, static_cast<int32_t>(size));
        ASSERT_EQ(decoded.buffer, ReferenceDecode(text)) << "round " << round;
    }
}

TEST(Base64Decode, ConcatenatedEncodingsDecodeBackToBack) {
    std::mt19937 random(3);
    Bytes all;
    std::string text;
    for (int part = 0; part < 50; ++part) {
        // Sizes 0 to 6 include empty parts, which add nothing to either side. Each other encoding
        // is padded to whole groups, so the next one starts on a group boundary and a pad in the
        // middle doesn't end decoding.
        Bytes bytes(random() % 7);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        all.insert(all.end(), bytes.begin(), bytes.end());
        text += Encode(bytes);
    }
    Bytes expected = all;
    // The text is never shorter than the bytes it encodes, so this appends zeros and cuts nothing
    // off.
    expected.resize(text.size(), 0);
    EXPECT_EQ(Decode(text).buffer, expected);
}

}  // namespace
