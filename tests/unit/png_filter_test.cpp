// The PNG writer's row filter at every vector level against the format's own
// definition of the five filters: the type with the least sum of magnitudes (the
// lowest on a tie) and exactly its bytes, for widths around the vector sizes,
// 1 to 4 bytes a pixel, first rows and later ones; and any filter asked for.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "imagelib/encode/png_filter.h"

namespace {

using imagelib::encode::FilterSimd;
using Bytes = std::vector<uint8_t>;

int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The row under filter `type` as the format defines it; `prior` empty: the first row.
Bytes Filtered(int type, const Bytes& row, const Bytes& prior, int bpp) {
    Bytes out(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
        const int b = prior.empty() ? 0 : prior[i];
        const int c = prior.empty() || i < std::size_t(bpp) ? 0 : prior[i - bpp];
        const int predictor[5] = {0, a, b, (a + b) / 2, Paeth(a, b, c)};
        out[i] = uint8_t(row[i] - predictor[type]);
    }
    return out;
}

long Magnitudes(const Bytes& bytes) {
    long sum = 0;
    for (uint8_t v : bytes) sum += std::abs(int(int8_t(v)));
    return sum;
}

// Every level this processor runs: the x86 ones up to the best, or NEON on AArch64.
std::vector<FilterSimd> Levels() {
    const FilterSimd best = imagelib::encode::BestFilterSimd();
    if (best == FilterSimd::Neon) return {FilterSimd::Scalar, FilterSimd::Neon};
    std::vector<FilterSimd> levels;
    for (FilterSimd s : {FilterSimd::Scalar, FilterSimd::Sse2, FilterSimd::Avx2})
        if (s <= best) levels.push_back(s);
    return levels;
}

// Rows of several kinds, so that every filter wins somewhere: noise, a ramp, the
// row above plus a little, a slope in both directions, and a flat row.
Bytes MakeRow(int kind, std::size_t bytes, const Bytes& prior, std::mt19937& random) {
    Bytes row(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const int noise = int(random() % 5);
        const int up = prior.empty() ? 0 : prior[i];
        switch (kind % 5) {
            case 0: row[i] = uint8_t(random()); break;
            case 1: row[i] = uint8_t(i * 7 + noise); break;
            case 2: row[i] = uint8_t(up + noise); break;
            case 3: row[i] = uint8_t(up + i * 3 + (random() % 40)); break;
            default: row[i] = 200; break;
        }
    }
    return row;
}

TEST(PngFilter, EveryLevelPicksTheLeastSumAndWritesItsBytes) {
    std::mt19937 random(21);
    std::array<int, 5> chosen{};
    for (const int bpp : {1, 2, 3, 4}) {
        for (const std::size_t width : {1u, 2u, 5u, 8u, 11u, 16u, 17u, 31u, 33u, 40u, 67u, 150u}) {
            const std::size_t bytes = width * std::size_t(bpp);
            Bytes prior;
            for (int kind = 0; kind < 10; ++kind) {
                SCOPED_TRACE(::testing::Message()
                             << "bpp " << bpp << " width " << width << " kind " << kind);
                const Bytes row = MakeRow(kind, bytes, prior, random);
                int best = 0;
                long bestSum = Magnitudes(Filtered(0, row, prior, bpp));
                for (int type = 1; type < 5; ++type) {
                    const long sum = Magnitudes(Filtered(type, row, prior, bpp));
                    if (sum < bestSum) best = type, bestSum = sum;
                }
                Bytes expected{uint8_t(best)};
                const Bytes body = Filtered(best, row, prior, bpp);
                expected.insert(expected.end(), body.begin(), body.end());
                ++chosen[std::size_t(best)];
                for (const FilterSimd simd : Levels()) {
                    Bytes out(bytes + 1, 0xA5);
                    imagelib::encode::FilterPngRow(simd, row.data(),
                                                   prior.empty() ? nullptr : prior.data(), bpp,
                                                   bytes, out.data());
                    EXPECT_EQ(out, expected) << "level " << int(simd);
                    for (int type = 0; type < 5; ++type) {  // and any filter given
                        Bytes given{uint8_t(type)};
                        const Bytes typed = Filtered(type, row, prior, bpp);
                        given.insert(given.end(), typed.begin(), typed.end());
                        imagelib::encode::FilterPngRowAs(simd, type, row.data(),
                                                         prior.empty() ? nullptr : prior.data(),
                                                         bpp, bytes, out.data());
                        EXPECT_EQ(out, given) << "level " << int(simd) << " filter " << type;
                    }
                }
                prior = row;
            }
        }
    }
    for (int type = 0; type < 5; ++type)
        EXPECT_GT(chosen[std::size_t(type)], 0) << "filter " << type;
}

}  // namespace
