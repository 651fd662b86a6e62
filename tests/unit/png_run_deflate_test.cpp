// The PNG writer's own deflate pieces. The run coder, with and without repeats:
// what it writes inflates (zlib's raw inflate, as a PNG reader's) to exactly the
// bytes given, for runs at every split of the longest match, runs across blocks
// and Add calls, repeats across blocks, at the window's far end and just past it,
// incompressible bytes (stored blocks), and both endings: the final block, and the
// byte-aligned joint after which another stream's blocks go on. The joint made
// of libdeflate's streams (stored, fixed and dynamic blocks) likewise.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imagelib/encode/png_deflate_joint.h"
#include "imagelib/encode/png_run_deflate.h"

namespace {

using imagelib::encode::RunDeflater;
using Bytes = std::vector<uint8_t>;

// Inflates a raw deflate stream; empty when zlib refuses it or it does not end.
Bytes Inflate(const Bytes& stream, std::size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return {};
    Bytes out(expected + 1);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : Bytes{};
}

// The bytes coded in Add calls of `pieces` bytes (0: one call), ended by Finish.
Bytes Deflate(const Bytes& data, std::size_t pieces, bool last, bool repeats = false) {
    Bytes out(RunDeflater::Bound(data.size()));
    std::vector<uint32_t> scratch(RunDeflater::ScratchBytes(data.size(), repeats) / 4 + 1);
    RunDeflater coder(out.data(), scratch.data(), repeats);
    const std::size_t step = pieces == 0 ? data.size() : pieces;
    for (std::size_t at = 0; at < data.size(); at += step)
        coder.Add(data.data() + at, std::min(step, data.size() - at));
    out.resize(coder.Finish(last));
    return out;
}

Bytes Noise(std::size_t count, unsigned seed, int spread) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = uint8_t(generator() % unsigned(spread));
    return bytes;
}

// Text-like bytes: phrases of 5 to 40 bytes from a small set, one after another.
Bytes Phrases(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<Bytes> phrases;
    for (unsigned k = 0; k < 40; ++k) phrases.push_back(Noise(5 + k % 36, seed + k, 256));
    Bytes bytes;
    while (bytes.size() < count) {
        const Bytes& phrase = phrases[generator() % phrases.size()];
        bytes.insert(bytes.end(), phrase.begin(), phrase.end());
    }
    bytes.resize(count);
    return bytes;
}

struct Case {
    std::string name;
    Bytes data;
    std::size_t pieces;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    Bytes runs;  // every run length around the longest match and its multiples
    for (std::size_t length : {1, 2, 3, 4, 5, 257, 258, 259, 260, 261, 262, 516, 517, 518, 519})
        for (int k = 0; k < 2; ++k) runs.insert(runs.end(), length, uint8_t(runs.size() % 7 + k));
    cases.push_back({"runs", runs, 0});
    cases.push_back({"one byte", Bytes{42}, 0});
    cases.push_back({"zeros over blocks", Bytes(3 * RunDeflater::kBlockBytes + 5, 0), 0});
    cases.push_back({"zeros over calls", Bytes(200000, 0), 40000});
    cases.push_back({"incompressible", Noise(300000, 1, 256), 0});
    Bytes filtered = Noise(400000, 2, 6);  // like a photograph's filtered rows
    filtered.insert(filtered.begin() + 100000, 70000, 0);
    cases.push_back({"small values and a flat part", filtered, 65536});
    cases.push_back({"phrases over blocks", Phrases(3 * RunDeflater::kBlockBytes, 5), 0});
    cases.push_back({"phrases over calls", Phrases(300000, 6), 70000});
    for (const std::size_t period : {std::size_t{7}, std::size_t{32768}, std::size_t{32769}}) {
        const Bytes piece = Noise(period, 7, 256);  // repeats only at `period` and beyond
        Bytes periodic;
        while (periodic.size() < 100000)
            periodic.insert(periodic.end(), piece.begin(), piece.end());
        cases.push_back({"period " + std::to_string(period), periodic, 0});
    }
    return cases;
}

TEST(RunDeflater, InflatesToTheSameBytes) {
    for (const bool repeats : {false, true})
        for (const Case& c : Cases()) {
            SCOPED_TRACE(c.name + (repeats ? ", repeats" : ""));
            const Bytes stream = Deflate(c.data, c.pieces, true, repeats);
            EXPECT_LE(stream.size(), RunDeflater::Bound(c.data.size()));
            EXPECT_EQ(Inflate(stream, c.data.size()), c.data);
        }
}

// Random mixtures of runs, phrases, repeats at random distances and noise, given
// in Add calls of random sizes: every stream inflates to its bytes.
TEST(RunDeflater, RandomMixturesInflateExactly) {
    std::mt19937 generator(25);
    for (int round = 0; round < 16; ++round) {
        Bytes data;
        const std::size_t size = 1000 + generator() % 400000;
        while (data.size() < size) {
            const std::size_t piece = 1 + generator() % 600;
            switch (generator() % 4) {
                case 0: data.insert(data.end(), piece, uint8_t(generator())); break;
                case 1: {
                    const Bytes phrase = Phrases(piece, generator());
                    data.insert(data.end(), phrase.begin(), phrase.end());
                    break;
                }
                case 2:
                    if (!data.empty()) {  // a copy of earlier bytes, maybe overlapping
                        const std::size_t back =
                            1 + generator() % std::min<std::size_t>(data.size(), 40000);
                        for (std::size_t k = 0; k < piece; ++k)
                            data.push_back(data[data.size() - back]);
                    }
                    break;
                default: {
                    const unsigned seed = generator(), spread = 1 + generator() % 256;
                    const Bytes noise = Noise(piece, seed, int(spread));
                    data.insert(data.end(), noise.begin(), noise.end());
                }
            }
        }
        const std::size_t pieces = generator() % 2 == 0 ? 0 : 1 + generator() % 100000;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", pieces " << pieces);
        EXPECT_EQ(Inflate(Deflate(data, pieces, true, true), data.size()), data);
    }
}

// Two coders' streams joined: the first ends on a byte boundary without a final
// block, the second begins afresh (its first byte never a run of the first's last).
TEST(RunDeflater, JoinsAnotherStreamAfterItsEnd) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Bytes joined = Deflate(c.data, c.pieces, false, true);
        const Bytes second(1000, c.data.back());
        const Bytes tail = Deflate(second, 0, true, true);
        joined.insert(joined.end(), tail.begin(), tail.end());
        Bytes expected = c.data;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(Inflate(joined, expected.size()), expected);
    }
}

// Runs and small values shrink a good deal; noise costs no more than stored.
TEST(RunDeflater, Compresses) {
    EXPECT_LT(Deflate(Bytes(1 << 20, 0), 0, true).size(), 8000u);
    EXPECT_LT(Deflate(Noise(1 << 20, 3, 6), 0, true).size(), (1u << 20) * 45 / 100);
    EXPECT_LE(Deflate(Noise(1 << 20, 4, 256), 0, true).size(), (1u << 20) + 1024);
    // Phrases of up to 40 bytes: repeats take most of them, runs none.
    const Bytes phrases = Phrases(1 << 20, 8);
    EXPECT_LT(Deflate(phrases, 0, true, true).size(), Deflate(phrases, 0, true).size() / 4);
}

// libdeflate's stream of each case, at its fastest, default and strongest levels
// (and so with each kind of block), made to end without a final block, then
// another of its streams: together they inflate to both inputs.
TEST(DeflateJoint, JoinsLibdeflateStreams) {
    for (const int level : {1, 6, 12}) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        ASSERT_NE(compressor, nullptr);
        const auto deflate = [&](const Bytes& data) {
            Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()) +
                      imagelib::encode::kJointBytes);
            out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(),
                                                   out.size()));
            return out;
        };
        std::vector<Case> cases = Cases();
        cases.push_back({"ten bytes (fixed codes)", Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 9}, 0});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", level " + std::to_string(level));
            Bytes joined = deflate(c.data);
            const std::size_t size = joined.size();
            joined.resize(size + imagelib::encode::kJointBytes);
            joined.resize(imagelib::encode::EndWithoutFinalBlock(joined.data(), size));
            ASSERT_FALSE(joined.empty());
            const Bytes second = Noise(5000, 9, 4), tail = deflate(second);
            joined.insert(joined.end(), tail.begin(), tail.end());
            Bytes expected = c.data;
            expected.insert(expected.end(), second.begin(), second.end());
            EXPECT_EQ(Inflate(joined, expected.size()), expected);
        }
        libdeflate_free_compressor(compressor);
    }
}

}  // namespace
