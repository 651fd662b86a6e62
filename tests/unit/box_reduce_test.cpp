// The area reduction against a reference computed another way: each result pixel
// summed over every source pixel by the exact overlap of their areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imagelib/core/box_reduce.h"

namespace {

// Overlap of [a0, a1) and [b0, b1).
int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// In units where the source is to.width × to.height units a pixel and a result
// pixel from.width × from.height: colour weighted by alpha, rounded to nearest.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& source, imagelib::BoxSize from,
                               imagelib::BoxSize to) {
    std::vector<uint8_t> out(std::size_t(to.width) * to.height * 4);
    const int64_t area = int64_t(from.width) * from.height;
    for (int32_t j = 0; j < to.height; ++j)
        for (int32_t i = 0; i < to.width; ++i) {
            uint64_t sum[4] = {};
            for (int32_t y = 0; y < from.height; ++y) {
                const int64_t dy = Overlap(int64_t(y) * to.height, int64_t(y + 1) * to.height,
                                           int64_t(j) * from.height, int64_t(j + 1) * from.height);
                for (int32_t x = 0; dy > 0 && x < from.width; ++x) {
                    const int64_t dx =
                        Overlap(int64_t(x) * to.width, int64_t(x + 1) * to.width,
                                int64_t(i) * from.width, int64_t(i + 1) * from.width);
                    const uint8_t* p = &source[(std::size_t(y) * from.width + x) * 4];
                    const uint64_t weight = uint64_t(dx * dy);
                    for (int c = 0; c < 3; ++c) sum[c] += uint64_t(p[c]) * p[3] * weight;
                    sum[3] += uint64_t(p[3]) * weight;
                }
            }
            uint8_t* q = &out[(std::size_t(j) * to.width + i) * 4];
            for (int c = 0; c < 3; ++c)
                q[c] = sum[3] == 0 ? 0 : uint8_t((sum[c] + sum[3] / 2) / sum[3]);
            q[3] = uint8_t((sum[3] + uint64_t(area) / 2) / uint64_t(area));
        }
    return out;
}

// Sizes of whole and fractional factors, one side kept, down to 1, with noise and
// alpha from clear to opaque; rows fed top row first and bottom row first.
TEST(AreaReducer, EqualsTheExactOverlapOfAreas) {
    struct Case {
        imagelib::BoxSize from, to;
    };
    const Case cases[] = {{{37, 23}, {5, 3}},  {{64, 48}, {16, 12}}, {{30, 7}, {29, 7}},
                          {{13, 50}, {13, 9}}, {{41, 41}, {1, 1}},   {{100, 3}, {7, 2}},
                          {{9, 9}, {9, 9}}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.width) + "x" + std::to_string(c.from.height) + " to " +
                     std::to_string(c.to.width) + "x" + std::to_string(c.to.height));
        std::vector<uint8_t> source(std::size_t(c.from.width) * c.from.height * 4);
        for (std::size_t k = 0; k < source.size(); ++k)
            source[k] = uint8_t(k % 4 == 3 && k % 7 == 0 ? 0 : random() % 256);
        const std::vector<uint8_t> expected = Reference(source, c.from, c.to);
        for (const bool bottomUp : {false, true}) {
            const int32_t pitch = c.to.width * 4 + 12;
            std::vector<uint8_t> out(std::size_t(pitch) * c.to.height);
            imagelib::AreaReducer reducer(c.from, c.to, out.data(), pitch, bottomUp);
            ASSERT_TRUE(reducer.Allocate());
            for (int32_t row = 0; row < c.from.height; ++row) {
                const int32_t y = bottomUp ? c.from.height - 1 - row : row;
                reducer.AddRow(&source[std::size_t(y) * c.from.width * 4]);
            }
            for (int32_t y = 0; y < c.to.height; ++y)
                EXPECT_TRUE(std::equal(&out[std::size_t(y) * pitch],
                                       &out[std::size_t(y) * pitch] + c.to.width * 4,
                                       &expected[std::size_t(y) * c.to.width * 4]))
                    << "row " << y << (bottomUp ? " (bottom up)" : "");
        }
    }
}

}  // namespace
