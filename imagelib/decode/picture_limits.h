#pragma once
// The limits every picture is held to, whatever its format, and the byte budget.
#include <cstdint>

#include "imagelib/core/texts.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// At most 2^27 pixels (512 MiB of 32-bit pixels, e.g. 16384 × 8192), and at most
// 2^24 on either side. Larger pictures are refused before anything is allocated.
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;
inline constexpr int64_t kMaxPictureSide = int64_t{1} << 24;

// A load's whole working memory (its picture or frames, canvases, coefficients,
// staging) is held to the picture limit's bytes and a quarter more.
inline constexpr uint64_t kMostWorkingBytes = uint64_t(kMaxPicturePixels) * (4 + 1);

// The most bytes one input may have: a count that fits the memory loader's int32.
inline constexpr uint64_t kMaxInputBytes = 0x7FFFFFFF;

constexpr bool WithinPictureLimits(int64_t width, int64_t height) {
    return width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// A size a reader may hand a codec library before it allocates: not empty, and
// within the picture limits (the target's RowsWithRoom checks them again).
constexpr bool PositiveWithinPictureLimits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && WithinPictureLimits(width, height);
}

// The limit text a picture of info's size breaks, coming in `inputBytes` bytes of
// a format with the byte budget `pixelsPerByte` (0: none); null when it keeps them.
// Sizes are taken as given, negative ones by their magnitude (a top-down BMP's
// height comes from stb's size query negative).
constexpr const char* LimitRefusal(PictureInfo info, uint64_t inputBytes, uint32_t pixelsPerByte) {
    const int64_t width = info.width < 0 ? -int64_t{info.width} : info.width;
    const int64_t height = info.height < 0 ? -int64_t{info.height} : info.height;
    if (!WithinPictureLimits(width, height)) return text::kTooLarge;
    if (pixelsPerByte != 0 && uint64_t(width * height) > inputBytes * pixelsPerByte)
        return text::kTooShort;
    return nullptr;
}

}  // namespace imagelib::decode
