#include "viewer/area_scale.h"

#include <algorithm>
#include <cmath>

namespace viewer {
namespace {

// One source pixel's share of one target pixel along an axis.
struct Share {
    int32_t target;
    int32_t source;
    double weight;  // the part of the target pixel's extent the source pixel covers
};

// Target pixel t covers source extent [t × s / n, (t + 1) × s / n), s source and n
// target pixels. The shares come in source order.
std::vector<Share> AxisShares(int32_t source, int32_t target) {
    std::vector<Share> shares;
    const double scale = static_cast<double>(source) / target;
    for (int32_t t = 0; t < target; ++t) {
        const double begin = static_cast<double>(int64_t{t} * source) / target;
        const double end = static_cast<double>(int64_t{t + 1} * source) / target;
        const auto first = static_cast<int32_t>(std::floor(begin));
        const int32_t last = std::min(source - 1, static_cast<int32_t>(std::ceil(end)) - 1);
        for (int32_t s = first; s <= last; ++s) {
            const double covered = std::min(end, s + 1.0) - std::max(begin, double(s));
            if (covered > 0) shares.push_back({t, s, covered / scale});
        }
    }
    return shares;
}

// Adds one source row, filtered across and weighted by `weight`, to the sums.
void AddRow(const uint8_t* row, const std::vector<Share>& across, double weight,
            std::vector<double>& sums) {
    for (const Share& share : across) {
        const uint8_t* pixel = row + int64_t{share.source} * 4;
        const double alpha = pixel[3] * share.weight * weight;
        double* sum = &sums[static_cast<std::size_t>(share.target) * 4];
        sum[0] += pixel[0] * alpha;
        sum[1] += pixel[1] * alpha;
        sum[2] += pixel[2] * alpha;
        sum[3] += alpha;
    }
}

uint8_t ToByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Size FitSize(Size picture, Size bound) {
    if (picture.width <= bound.width && picture.height <= bound.height) return picture;
    // Width-limited when picture.width / bound.width >= picture.height / bound.height.
    const bool byWidth =
        int64_t{picture.width} * bound.height >= int64_t{picture.height} * bound.width;
    if (byWidth) {
        const double height = double(picture.height) * bound.width / picture.width;
        return {bound.width,
                std::clamp(static_cast<int32_t>(std::lround(height)), 1, bound.height)};
    }
    const double width = double(picture.width) * bound.height / picture.height;
    return {std::clamp(static_cast<int32_t>(std::lround(width)), 1, bound.width), bound.height};
}

PixelBlock AreaDownscale(const PixelView& source, Size target) {
    const std::vector<Share> across = AxisShares(source.width, target.width);
    const std::vector<Share> down = AxisShares(source.height, target.height);
    PixelBlock result{
        target.width, target.height,
        std::vector<uint8_t>(static_cast<std::size_t>(target.width) * target.height * 4)};
    // One target row at a time: sums of weight × alpha × colour and of weight ×
    // alpha. A source row on the border of two target rows is filtered for each.
    std::vector<double> sums(static_cast<std::size_t>(target.width) * 4);
    std::size_t share = 0;
    for (int32_t y = 0; y < target.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (; share < down.size() && down[share].target == y; ++share)
            AddRow(source.Row(down[share].source), across, down[share].weight, sums);
        uint8_t* out = result.bytes.data() + static_cast<std::size_t>(y) * target.width * 4;
        for (std::size_t i = 0; i < sums.size(); i += 4) {
            const double alpha = sums[i + 3];
            if (alpha <= 0) continue;  // wholly transparent: 0, 0, 0, 0
            for (std::size_t c = 0; c < 3; ++c) out[i + c] = ToByte(sums[i + c] / alpha);
            out[i + 3] = ToByte(alpha);
        }
    }
    return result;
}

}  // namespace viewer
