// Counts nothing itself: undoes one PNG filter on `rows` rows of 256 pixels at a
// given level, for an instruction count under an emulator
// (scripts/count-unfilter-instructions runs it with 0 rows and with some, and
// takes the difference).
//   unfilter_count <filter 1-4> <bytes a pixel 3|4> <scalar|vector> <rows>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagelib/decode/png_rows.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    using imagelib::decode::PngSimd;
    const int filter = std::atoi(argv[1]), bpp = std::atoi(argv[2]);
    const PngSimd simd =
        std::strcmp(argv[3], "scalar") == 0 ? PngSimd::Scalar : imagelib::decode::BestPngSimd();
    const int rows = std::atoi(argv[4]);
    constexpr std::size_t kPixels = 256;
    const std::size_t count = kPixels * std::size_t(bpp), front = imagelib::decode::kPngRowFront;
    std::vector<uint8_t> raw(count + imagelib::decode::kPngRowSlack);
    std::vector<uint8_t> a(front + count + imagelib::decode::kPngRowSlack, 0), b = a;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 37 + (i >> 3));
    uint8_t* prior = a.data() + front;
    uint8_t* cur = b.data() + front;
    for (int r = 0; r < rows; ++r) {
        imagelib::decode::UnfilterPngRow(simd, filter, bpp, raw.data(), prior, cur, count);
        std::swap(prior, cur);
    }
    return prior[count / 2] == 0x5A ? 1 : 0;  // keeps the work
}
