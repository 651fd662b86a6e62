#pragma once
// What the library readers' tests share: a target that keeps the rows it hands
// out (with room for padding and a size it declines), the fixtures' tables, and
// the pixel rules the fixture script names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/decode/reader.h"
#include "support/files.h"
#include "support/manifest.h"
#include "support/reader_decode.h"

namespace library_test {

using imagelib::decode::Bytes;
using imagelib::decode::ImageTarget;
using test_support::Decode;

// Rows from the test's own heap (not the library's allocator, so that failing
// the library's allocations leaves the target alone).
class TestTarget final : public ImageTarget {
public:
    explicit TestTarget(int32_t padding = 0, int64_t maxPixels = int64_t{1} << 22)
        : padding_(padding), maxPixels_(maxPixels) {}

    uint8_t* RowsWithRoom(int32_t askWidth, int32_t askHeight, int32_t* rowPitch, std::size_t,
                          std::size_t*) override {
        ++calls;
        askedWidth = askWidth;
        askedHeight = askHeight;
        if (askWidth <= 0 || askHeight <= 0 || int64_t{askWidth} * askHeight > maxPixels_)
            return nullptr;
        width = askWidth;
        height = askHeight;
        pitch = width * 4 + padding_;
        // A pattern the reader must write over.
        pixels.assign(static_cast<std::size_t>(pitch) * height, 0xA5);
        *rowPitch = pitch;
        return pixels.data();
    }

    // The rows as packed R, G, B, A (the fixtures' reference form).
    std::vector<uint8_t> Rgba() const {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = &pixels[static_cast<std::size_t>(y) * pitch + x * 4];
                out.insert(out.end(), {p[2], p[1], p[0], p[3]});
            }
        return out;
    }

    int calls = 0;
    int32_t width = 0, height = 0, pitch = 0, askedWidth = 0, askedHeight = 0;
    std::vector<uint8_t> pixels;

private:
    int32_t padding_;
    int64_t maxPixels_;
};

using test_support::ReadFile;

using test_support::ReadTable;

// The largest difference between the pixels under a rule: "exact", "max:N"
// (the difference itself) or "premul:N" (of colours multiplied by alpha).
// Colours under alpha 0 are not compared; the result is compared with N.
inline int WorstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                           bool premultiplied) {
    int worst = 0;
    for (std::size_t at = 0; at + 3 < want.size() && at + 3 < got.size(); at += 4) {
        worst = std::max(worst, std::abs(got[at + 3] - want[at + 3]));
        if (want[at + 3] == 0 && got[at + 3] == 0) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const int a = premultiplied ? (got[at + c] * got[at + 3] + 127) / 255 : got[at + c];
            const int b = premultiplied ? (want[at + c] * want[at + 3] + 127) / 255 : want[at + c];
            worst = std::max(worst, std::abs(a - b));
        }
    }
    return worst;
}

}  // namespace library_test
