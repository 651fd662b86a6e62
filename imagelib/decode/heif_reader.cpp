// HEIC / HEIF through libheif: the primary picture with its rotation, mirroring
// and cropping applied, alpha; deeper pictures reduced to 8 bits by the library.
#include <libheif/heif.h>

#include <cstring>

#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/library_support.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {
namespace {

// The side of the largest square the library may decode: 11585² is just under
// the picture limit of 2^27 pixels.
constexpr int kLibraryLimitSide = 11585;

using Context = library::Owned<heif_context, heif_context_free>;
using Handle = library::Owned<const heif_image_handle, heif_image_handle_release>;
using Image = library::Owned<const heif_image, heif_image_release>;
using Options = library::Owned<heif_decoding_options, heif_decoding_options_free>;

bool MatchesHeif(Bytes head) {
    return library::SniffIsoFamily(head) == library::IsoFamily::Heif;
}

// The context over the bytes (which it reads in place) and its primary picture.
struct Primary {
    Context context;
    Handle handle;
};

bool OpenPrimary(Bytes bytes, Primary& primary) {
    primary.context.reset(heif_context_alloc());
    if (!primary.context) return false;
    heif_context_set_maximum_image_size_limit(primary.context.get(), kLibraryLimitSide);
    heif_context_set_max_decoding_threads(primary.context.get(), 0);
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_memory_without_copy(primary.context.get(), bytes.data(),
                                                   bytes.size(), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(primary.context.get(), &handle).code != heif_error_Ok)
        return false;
    primary.handle.reset(handle);
    return true;
}

ReadOutcome HeifInfo(Bytes bytes, PictureInfo& info) {
    Primary primary;
    if (!OpenPrimary(bytes, primary)) return ReadOutcome::Refuse(text::kCorruptHeif);
    info.width = heif_image_handle_get_width(primary.handle.get());
    info.height = heif_image_handle_get_height(primary.handle.get());
    if (info.width <= 0 || info.height <= 0) return ReadOutcome::Refuse(text::kCorruptHeif);
    info.channels = heif_image_handle_has_alpha_channel(primary.handle.get()) ? 4 : 3;
    return ReadOutcome::Done();
}

Image DecodePrimary(const heif_image_handle* handle) {
    const Options options(heif_decoding_options_alloc());
    if (!options) return nullptr;
    options->convert_hdr_to_8bit = 1;
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_444, options.get())
            .code != heif_error_Ok)
        return nullptr;
    return Image(image);
}

// One 8-bit plane of the decoded picture, of the picture's size; null samples when
// it has none such.
ColourPlane PlaneOf(const heif_image* image, heif_channel channel, int width, int height) {
    int stride = 0;
    const uint8_t* samples = heif_image_get_plane_readonly(image, channel, &stride);
    if (samples == nullptr || heif_image_get_width(image, channel) != width ||
        heif_image_get_height(image, channel) != height ||
        heif_image_get_bits_per_pixel_range(image, channel) != 8 || stride < width)
        return {};
    return {samples, stride};
}

// The smallest thumbnail the file carries that is still at least the size a
// target reduces to: decoding it is a fraction of the work. Null when none is.
Handle ThumbnailFor(const heif_image_handle* primary, const ImageTarget& target) {
    if (target.reduceWidth <= 0 || target.reduceHeight <= 0) return nullptr;
    heif_item_id ids[8];
    const int count = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids, 8);
    Handle best;
    for (int i = 0; i < count; ++i) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[i], &thumbnail).code != heif_error_Ok)
            continue;
        Handle handle(thumbnail);
        const int w = heif_image_handle_get_width(thumbnail);
        const int h = heif_image_handle_get_height(thumbnail);
        if (w < target.reduceWidth || h < target.reduceHeight) continue;
        if (!best || int64_t{w} * h < int64_t{heif_image_handle_get_width(best.get())} *
                                          heif_image_handle_get_height(best.get()))
            best = std::move(handle);
    }
    return best;
}

ReadOutcome HeifDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    Primary primary;
    if (!OpenPrimary(bytes, primary)) return ReadOutcome::Refuse(text::kCorruptHeif);
    if (Handle thumbnail = ThumbnailFor(primary.handle.get(), target)) {
        primary.handle = std::move(thumbnail);
    }
    const int width = heif_image_handle_get_width(primary.handle.get());
    const int height = heif_image_handle_get_height(primary.handle.get());
    if (!PositiveWithinPictureLimits(width, height))
        return ReadOutcome::Refuse(text::kHeifTooLarge);
    // The library decodes into planes of its own, one per channel; they are
    // interleaved straight into the rows.
    const Image image = DecodePrimary(primary.handle.get());
    if (!image) return ReadOutcome::Refuse(text::kCorruptHeif);
    const ColourPlanes planes{PlaneOf(image.get(), heif_channel_R, width, height),
                              PlaneOf(image.get(), heif_channel_G, width, height),
                              PlaneOf(image.get(), heif_channel_B, width, height),
                              PlaneOf(image.get(), heif_channel_Alpha, width, height)};
    const bool hasAlpha = heif_image_has_channel(image.get(), heif_channel_Alpha);
    if (!planes.red.samples || !planes.green.samples || !planes.blue.samples ||
        (hasAlpha && !planes.alpha.samples))
        return ReadOutcome::Refuse(text::kCorruptHeif);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(width, height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    InterleavePlanesToBGRA(rows, pitch, planes, width, height);
    if (heif_image_handle_is_premultiplied_alpha(primary.handle.get()))
        library::UnpremultiplyRows(rows, pitch, width, height);
    return ReadOutcome::Done();
}

}  // namespace

// heif-enc's flat picture of 11000 × 11000 comes to 4200 pixels a byte (HEVC codes
// a flat 64 × 64 block in a few bits); fifteen times that.
extern const Reader kHeifReader{"heif", MatchesHeif, HeifInfo, HeifDecode, 1u << 16};

}  // namespace imagelib::decode
