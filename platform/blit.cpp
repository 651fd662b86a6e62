/*
 * Draws a rectangle of one image onto another image or onto the open screen. PutImage checks its
 * arguments and picks the destination; both paths have PlanBlit turn position and corners into a
 * clipped BlitArea, and CopyArea then moves the rows without any bounds checks of its own. Drawing
 * on the screen happens under the facility's lock and marks the rows dirty, which is how the
 * window's thread learns of them. An image drawn onto itself goes through a temporary copy first.
 */
#include "platform/blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "imagelib/core/allocator.h"
#include "imagelib/core/byte_order.h"
#include "platform/result.h"
#include "platform/screen.h"

namespace platform {
namespace {
using imagelib::PixelRows;
using imagelib::RowsOf;

// 4-byte pixels are copied as native words: the colour bytes (blue, green, red)
// and the mask colour as such words, on either byte order.
constexpr uint32_t kColour24 = imagelib::NativeWordOfLe32(0x00FFFFFFu);
// Has its top byte cleared just as CopyRow32 clears each source pixel's, so the two compare equal
// whatever alpha the source holds.
constexpr uint32_t kMask24 = imagelib::NativeWordOfLe32(kMask32 & 0x00FFFFFFu);

// The rounded position, or nothing when it is not finite or outside int32.
std::optional<int64_t> RoundPosition(float value) {
    // Half away from zero, worked out here: a C library's round() may add one half
    // and floor (Windows' does under Wine), which takes 0.49999997 up to 1.
    const double whole = std::trunc(static_cast<double>(value));
    const double step = value < 0 ? -1.0 : 1.0;
    // For -2.5, whole is -2 and the distance 0.5, so the result is -3; 0.49999997 has whole 0 and
    // stays 0. An infinity gets no step, since infinity less itself is NaN, and is then rejected
    // by the range check.
    const double rounded = std::fabs(value - whole) >= 0.5 ? whole + step : whole;
    if (!(rounded >= std::numeric_limits<int32_t>::min() &&
          rounded <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;  // NaN fails both comparisons
    return static_cast<int64_t>(rounded);
}

// Both ends are inclusive, so a span covers last - first + 1 pixels.
struct Span {
    int64_t first;
    int64_t last;
};

// One axis of the source rectangle: the corners sorted, each clamped to the image.
Span SourceSpan(int32_t a, int32_t b, int32_t size, bool whole) {
    if (whole) return {0, int64_t{size} - 1};
    const auto clamp = [size](int64_t v) { return std::clamp<int64_t>(v, 0, int64_t{size} - 1); };
    // A rectangle wholly outside the image still yields its nearest edge pixel: corners 12 and 15
    // on a size of 10 give 9 to 9, one pixel long.
    return {clamp(std::min(a, b)), clamp(std::max(a, b))};
}

// One axis of a BlitArea after clipping; length 0 means that nothing is left to draw.
struct AxisCut {
    int32_t source, target, length;
};

// Places the span at position on an axis of targetSize pixels and clips it.
AxisCut ClipAxis(int64_t position, Span span, int32_t targetSize) {
    // Worked in 64 bits, because a position near either end of int32 would overflow when negated
    // or added to.
    int64_t source = span.first;
    int64_t length = span.last - span.first + 1;
    int64_t target = position;
    if (target < 0) {
        // Skips the pixels that fall before the target's edge: span 2 to 9 at position -3 has
        // source 5, length 5 and target 0 afterwards.
        source -= target;
        length += target;
        target = 0;
    }
    // Goes negative when the position lies beyond the far edge, which the next test turns into an
    // empty cut.
    length = std::min(length, int64_t{targetSize} - target);
    if (length <= 0) return {0, 0, 0};
    return {static_cast<int32_t>(source), static_cast<int32_t>(target),
            static_cast<int32_t>(length)};
}

// Straight loops over typed rows, so that the compiler vectorises them.
void CopyRow32(uint32_t* target, const uint32_t* source, int32_t count, bool transparent) {
    if (transparent) {
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t pixel = source[i] & kColour24;
            // A masked pixel writes the target's own value back, so the loop has a store on every
            // turn and no branch around it.
            target[i] = pixel == kMask24 ? target[i] : pixel;
        }
    } else {
        for (int32_t i = 0; i < count; ++i) target[i] = source[i] & kColour24;
    }
}

void CopyRow16(uint16_t* target, const uint16_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) target[i] = source[i] == kMask16 ? target[i] : source[i];
}

void CopyRow8(uint8_t* target, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) target[i] = source[i] == 0 ? target[i] : source[i];
}

// 4-byte rows never take the memcpy, even when opaque, because their top byte has to be cleared on
// the way.
void CopyRow(uint8_t* target, const uint8_t* source, int32_t count, int32_t bpp, bool transparent) {
    if (bpp == 4) {
        CopyRow32(reinterpret_cast<uint32_t*>(target), reinterpret_cast<const uint32_t*>(source),
                  count, transparent);
    } else if (!transparent) {
        std::memcpy(target, source, static_cast<std::size_t>(count) * bpp);
    } else if (bpp == 2) {
        CopyRow16(reinterpret_cast<uint16_t*>(target), reinterpret_cast<const uint16_t*>(source),
                  count);
    } else {
        CopyRow8(target, source, count);
    }
}

bool IsUsable(const ImageHeader& image) {
    // The product is taken in 64 bits, so a huge width cannot wrap round and pass as fitting the
    // pitch.
    return (image.bpp == 1 || image.bpp == 2 || image.bpp == 4) && image.width > 0 &&
           image.height > 0 && int64_t{image.pitch} >= int64_t{image.width} * image.bpp;
}

// The image drawn onto itself: the area goes through a copy of its source rows.
Result CopyAreaWithinImage(const PixelRows& surface, const BlitArea& area, PutMode mode) {
    // Cannot overflow: the area lies inside the surface, so this is at most the pitch that
    // IsUsable compared with the full row.
    const int32_t rowBytes = area.width * surface.bpp;
    // Source and target rows may overlap here, and copying directly could read pixels that this
    // same call has already overwritten.
    auto* copy =
        static_cast<uint8_t*>(imagelib::Allocate(static_cast<std::size_t>(rowBytes) * area.height));
    if (copy == nullptr) return Result::NoMemory;
    const PixelRows staged{copy, area.width, area.height, rowBytes, surface.bpp};
    for (int32_t row = 0; row < area.height; ++row) {
        std::memcpy(staged.Row(row),
                    surface.Row(area.sourceY + row) + int64_t{area.sourceX} * surface.bpp,
                    static_cast<std::size_t>(rowBytes));
    }
    // The staged copy begins at the area's first source pixel, so only the source origin moves to
    // 0; the target place and the size stay.
    BlitArea fromCopy = area;
    fromCopy.sourceX = 0;
    fromCopy.sourceY = 0;
    CopyArea(surface, staged, fromCopy, mode);
    imagelib::Release(copy);
    return Result::Ok;
}

Result PutOntoImage(ImageHeader& target, float x, float y, const ImageHeader& image, int32_t x1,
                    int32_t y1, int32_t x2, int32_t y2, PutMode mode) {
    // Only the target is checked in full, as PutImage has already checked the image. Pixels are
    // never converted, so the depths must match.
    if (!IsUsable(target) || target.bpp != image.bpp) return Result::BadArgument;
    const BlitArea area =
        PlanBlit(target.width, target.height, x, y, image.width, image.height, x1, y1, x2, y2);
    // Drawing entirely outside the target counts as success, not as an error.
    if (area.Empty()) return Result::Ok;
    const PixelRows surface = RowsOf(target);
    if (&target == &image) return CopyAreaWithinImage(surface, area, mode);
    CopyArea(surface, RowsOf(image), area, mode);
    return Result::Ok;
}

Result PutOntoScreen(Screen& screen, float x, float y, const ImageHeader& image, int32_t x1,
                     int32_t y1, int32_t x2, int32_t y2, PutMode mode) {
    if (screen.bpp != image.bpp) return Result::BadArgument;
    const BlitArea area =
        PlanBlit(screen.width, screen.height, x, y, image.width, image.height, x1, y1, x2, y2);
    if (area.Empty()) return Result::Ok;
    const PixelRows source = RowsOf(image);
    std::lock_guard<std::mutex> guard(FacilityLock());
    const PixelRows target{screen.pixels, screen.width, screen.height, screen.pitch, screen.bpp};
    CopyArea(target, source, area, mode);
    // Marked before the lock is released, so the window's thread cannot take the dirty rows
    // between the copy and the mark. The last row is inclusive: targetY 10 and height 5 mark 10 to
    // 14.
    MarkRowsDirty(screen, RowRange{area.targetY, area.targetY + area.height - 1});
    return Result::Ok;
}
}  // namespace

BlitArea PlanBlit(int32_t targetWidth, int32_t targetHeight, float x, float y, int32_t imageWidth,
                  int32_t imageHeight, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const std::optional<int64_t> left = RoundPosition(x), top = RoundPosition(y);
    if (!left || !top) return {};
    // All four must match; if only some do, kWholeImage is treated as an ordinary coordinate and
    // clamped.
    const bool whole =
        x1 == kWholeImage && y1 == kWholeImage && x2 == kWholeImage && y2 == kWholeImage;
    const AxisCut across = ClipAxis(*left, SourceSpan(x1, x2, imageWidth, whole), targetWidth);
    const AxisCut down = ClipAxis(*top, SourceSpan(y1, y2, imageHeight, whole), targetHeight);
    if (across.length == 0 || down.length == 0) return {};
    return {across.source, down.source, across.target, down.target, across.length, down.length};
}

void CopyArea(const PixelRows& target, const PixelRows& source, const BlitArea& area,
              PutMode mode) {
    const bool transparent = mode == PutMode::Transparent;
    // 64-bit, so that the byte offsets below are not computed in 32 bits.
    const int64_t bpp = target.bpp;
    for (int32_t row = 0; row < area.height; ++row) {
        uint8_t* to = target.Row(area.targetY + row) + area.targetX * bpp;
        const uint8_t* from = source.Row(area.sourceY + row) + area.sourceX * bpp;
        CopyRow(to, from, area.width, target.bpp, transparent);
    }
}

}  // namespace platform

extern "C" int32_t PutImage(ImageHeader* target, float x, float y, const ImageHeader* image,
                            int32_t x1, int32_t y1, int32_t x2, int32_t y2, PutMode mode) {
    using platform::Code, platform::Result;
    if (image == nullptr || !platform::IsUsable(*image)) return Code(Result::BadArgument);
    if (mode != PutMode::Transparent && mode != PutMode::Opaque) return Code(Result::BadArgument);
    // The facility draws only while a screen is open, onto images as onto the screen.
    platform::Screen* screen = platform::CurrentScreen();
    if (screen == nullptr) return Code(Result::BadArgument);
    // A null target stands for the screen.
    if (target != nullptr)
        return Code(platform::PutOntoImage(*target, x, y, *image, x1, y1, x2, y2, mode));
    return Code(platform::PutOntoScreen(*screen, x, y, *image, x1, y1, x2, y2, mode));
}
