// LoadRGBAFileWith, LoadRGBAMemoryWith, GetImageFileOrientation,
// GetImageMemoryOrientation: the plain load, then the picture reduced into its box,
// turned upright and converted to sRGB, each as its option asks, in that order (so
// that turning and converting touch only the pixels that are kept). Without a box,
// rows a reader gives in order are turned band by band as they come
// (upright_target.h).
#include <cstddef>
#include <cstdint>

#include "imagelib/box_target.h"
#include "imagelib/core/box_reduce.h"
#include "imagelib/core/image_block.h"
#include "imagelib/core/orient_pixels.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/dispatch.h"
#if IMAGELIB_WITH_LCMS2
#include "imagelib/decode/colour_transform.h"
#endif
#include "imagelib/decode/orientation.h"
#include "imagelib/imagelib.h"
#include "imagelib/load_target.h"
#include "imagelib/status.h"
#include "imagelib/upright_target.h"

namespace imagelib {
namespace {

using decode::Bytes;
using decode::ReadOutcome;
using decode::ReadStatus;

bool WantsBox(const ImageLoadOptions& options) {
    return options.maxWidth > 0 || options.maxHeight > 0;
}

struct Load {
    ImageLoadOptions options{};
    BoxTarget box;                 // with a box: rows in order reduced as they come
    UprightTarget upright;         // without: rows in order turned as they come
    ImageHeader* image = nullptr;  // the result, once every step is done
#if IMAGELIB_WITH_LCMS2
    decode::ColourSource colour;
#endif

    LoadTarget& Target() {
        if (WantsBox(options)) return box;
        return upright;
    }
};

// Where lcms2 is, the picture's colours are read before the decode (a CMYK JPEG
// with a profile keeps its C, M, Y, K for it) and converted at the end, on the
// pixels that are kept. Without it (or where it refuses the profile) the pixels
// stay as stored.
// False when the profile cannot be had for want of memory.
bool PrepareColour(Load& load, Bytes bytes) {
    if ((load.options.flags & kLoadConvertToSrgb) == 0) return true;
#if IMAGELIB_WITH_LCMS2
    load.colour = decode::ReadColourSource(bytes);
    load.Target().keepCmyk = decode::IsCmykSource(load.colour);
    load.Target().preferSrgb = true;
    return !load.colour.outOfMemory;
#else
    (void)bytes;
    return true;
#endif
}

// CMYK rows become colours first: the box and the turning work on colours.
void ConvertCmyk(Load& load, ImageHeader* image) {
    if (!load.Target().CmykRows()) return;
    uint8_t* rows = ImagePixels(image);
#if IMAGELIB_WITH_LCMS2
    if (decode::ConvertCmykRowsToSrgb(load.colour, rows, image->pitch, image->width, image->height))
        return;
#endif
    CmykToBGRAInPlace(rows, image->pitch, image->width, image->height);
}

void ConvertColour(Load& load, ImageHeader* image) {
#if IMAGELIB_WITH_LCMS2
    if ((load.options.flags & kLoadConvertToSrgb) == 0 || load.Target().CmykRows()) return;
    decode::ConvertRowsToSrgb(load.colour, ImagePixels(image), image->pitch, image->width,
                              image->height);
#else
    (void)load;
    (void)image;
#endif
}

BoxSize Swapped(BoxSize size, bool swap) {
    return swap ? BoxSize{size.height, size.width} : size;
}

// The stored picture's size once reduced so that its upright form fits the box.
BoxSize StoredTarget(BoxSize stored, int32_t orientation, const ImageLoadOptions& options) {
    const bool swap = SwapsSides(orientation);
    const BoxSize upright = Swapped(stored, swap);
    return Swapped(FitInBox(upright.width, upright.height, options.maxWidth, options.maxHeight),
                   swap);
}

// The decoded picture at the box size: the reader may have reduced it part of the
// way (never below the size asked); a reader that gave another size than its
// header is fitted anew.
bool ReduceIntoBox(ImageHeader*& image, BoxSize wanted, int32_t orientation,
                   const ImageLoadOptions& options) {
    if (image->width < wanted.width || image->height < wanted.height)
        wanted = StoredTarget({image->width, image->height}, orientation, options);
    if (image->width == wanted.width && image->height == wanted.height) return true;
    ImageHeader* reduced = ReduceImage(image, wanted);
    if (reduced == nullptr) return false;
    ReleaseImageBlock(image);
    image = reduced;
    return true;
}

ReadOutcome LoadBytes(Bytes bytes, void* context) {
    Load& load = *static_cast<Load*>(context);
    const ImageLoadOptions& options = load.options;
    LoadTarget& target = load.Target();
    const int32_t orientation =
        (options.flags & kLoadApplyOrientation) != 0 ? decode::PlainLoadOrientation(bytes) : 1;
    load.upright.orientation = orientation;
    if (!PrepareColour(load, bytes)) return ReadOutcome::Declined();
    BoxSize wanted;
    if (WantsBox(options)) {
        decode::PictureInfo info;
        const ReadOutcome read = decode::ReadInfo(bytes, info);
        if (read.status != ReadStatus::Decoded) return read;
        wanted = StoredTarget({info.width, info.height}, orientation, options);
        target.reduceWidth = wanted.width;
        target.reduceHeight = wanted.height;
    }
    const ReadOutcome decoded = decode::DecodeInto(bytes, target);
    if (decoded.status == ReadStatus::TargetDeclined) return decoded;
    // Damage a reader noted names the refusal, also where the reader then refused.
    if ((options.flags & kLoadRefuseDamaged) != 0 && target.Damage() != nullptr)
        return ReadOutcome::Refuse(target.Damage());
    if (decoded.status != ReadStatus::Decoded) return decoded;
    const bool placed = !WantsBox(options) && load.upright.Placed();
    ImageHeader* image = target.HandOver();
    ConvertCmyk(load, image);
    const bool done = (!WantsBox(options) || ReduceIntoBox(image, wanted, orientation, options)) &&
                      (placed || OrientImage(image, orientation));
    if (!done) {
        ReleaseImageBlock(image);
        return ReadOutcome::Declined();
    }
    ConvertColour(load, image);
    load.image = image;
    return ReadOutcome::Done();
}

bool Plain(const ImageLoadOptions* options) {
    return options == nullptr ||
           (options->flags == 0 && options->maxWidth == 0 && options->maxHeight == 0);
}

// The status and the result of a load with options.
ImageHeader* Finish(ReadOutcome outcome, Load& load, const char* outOfMemoryText) {
    switch (outcome.status) {
        case ReadStatus::Decoded: return load.image;
        case ReadStatus::TargetDeclined: SetStatus(outOfMemoryText); return nullptr;
        case ReadStatus::Refused: break;
    }
    SetStatus(outcome.text != nullptr ? outcome.text : text::kUnknownType);
    return nullptr;
}

bool BadBox(const ImageLoadOptions& options) {
    if (options.maxWidth >= 0 && options.maxHeight >= 0) return false;
    SetStatus(text::kBadLoadOptions);
    return true;
}

}  // namespace
}  // namespace imagelib

using namespace imagelib;

ImageHeader* LoadRGBAFileWith(const char* fileName, const ImageLoadOptions* options) {
    if (Plain(options)) return LoadRGBAFile(fileName);
    SetStatus(text::kLoadFileStart);
    if (fileName == nullptr) {
        SetStatus(text::kLoadFileNoName);
        return nullptr;
    }
    if (BadBox(*options)) return nullptr;
    Load load;
    load.options = *options;
    return Finish(decode::UseFileBytes(fileName, LoadBytes, &load), load,
                  text::kLoadFileOutOfMemory);
}

ImageHeader* LoadRGBAMemoryWith(const void* buffer, int32_t size, const ImageLoadOptions* options) {
    if (Plain(options)) return LoadRGBAMemory(buffer, size);
    if (!StartMemoryLoad(buffer, size)) return nullptr;
    if (BadBox(*options)) return nullptr;
    Load load;
    load.options = *options;
    const Bytes bytes(static_cast<const uint8_t*>(buffer), static_cast<std::size_t>(size));
    return Finish(LoadBytes(bytes, &load), load, text::kLoadMemoryOutOfMemory);
}

int32_t GetImageFileOrientation(const char* fileName) {
    return fileName != nullptr ? decode::FileOrientation(fileName) : 1;
}

int32_t GetImageMemoryOrientation(const void* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) return 1;
    return decode::PlainLoadOrientation(
        Bytes(static_cast<const uint8_t*>(buffer), static_cast<std::size_t>(size)));
}
