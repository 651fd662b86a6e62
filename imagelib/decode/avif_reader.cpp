// AVIF through libavif: 8-, 10- and 12-bit pictures (reduced to 8 bits by the
// library's colour conversion), alpha; the first frame of a sequence.
#include <avif/avif.h>

#include "imagelib/core/texts.h"
#include "imagelib/decode/avif_decoder.h"

namespace imagelib::decode {

AvifDecoder ParseAvif(Bytes bytes) {
    AvifDecoder decoder(avifDecoderCreate());
    if (!decoder) return nullptr;
    decoder->maxThreads = 1;
    decoder->strictFlags = AVIF_STRICT_DISABLED;  // read what writers get slightly wrong
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    // The library's own limits at the picture limits: the AV1 decoder allocates
    // no frame beyond them.
    decoder->imageSizeLimit = uint32_t{1} << 27;
    decoder->imageDimensionLimit = uint32_t{1} << 24;
    if (avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return nullptr;
    return decoder;
}

bool AvifToBgra(const avifImage* image, uint8_t* rows, int32_t pitch) {
    // The colour conversion writes straight into the rows, 8 bits a channel
    // whatever the picture's depth, alpha straight (opaque without alpha).
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = 8;
    rgb.alphaPremultiplied = AVIF_FALSE;
    rgb.pixels = rows;
    rgb.rowBytes = static_cast<uint32_t>(pitch);
    return avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
}

namespace {

using Decoder = AvifDecoder;

bool MatchesAvif(Bytes head) {
    return library::SniffIsoFamily(head) == library::IsoFamily::Avif;
}

ReadOutcome AvifInfo(Bytes bytes, PictureInfo& info) {
    const Decoder decoder = ParseAvif(bytes);
    if (!decoder) return ReadOutcome::Refuse(text::kCorruptAvif);
    const avifImage& image = *decoder->image;
    if (image.width == 0 || image.height == 0 || image.width > INT32_MAX ||
        image.height > INT32_MAX)
        return ReadOutcome::Refuse(text::kCorruptAvif);
    const bool grey = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
    info.width = static_cast<int32_t>(image.width);
    info.height = static_cast<int32_t>(image.height);
    info.channels = (grey ? 1 : 3) + (decoder->alphaPresent ? 1 : 0);
    return ReadOutcome::Done();
}

// The decoded image must have info's size, which the limits checked.
ReadOutcome AvifDecode(Bytes bytes, const PictureInfo& info, ImageTarget& target) {
    const Decoder decoder = ParseAvif(bytes);
    if (!decoder) return ReadOutcome::Refuse(text::kCorruptAvif);
    if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return ReadOutcome::Refuse(text::kCorruptAvif);
    const avifImage* image = decoder->image;
    if (int64_t{image->width} != info.width || int64_t{image->height} != info.height)
        return ReadOutcome::Refuse(text::kCorruptAvif);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(info.width, info.height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    return AvifToBgra(image, rows, pitch) ? ReadOutcome::Done()
                                          : ReadOutcome::Refuse(text::kCorruptAvif);
}

}  // namespace

// avifenc's flat picture of 11000 × 11000 comes to 70000 pixels a byte (AV1 codes
// a flat 128 × 128 block in a few bits); fifteen times that.
extern const Reader kAvifReader{"avif", MatchesAvif, AvifInfo, AvifDecode, 1u << 20};

}  // namespace imagelib::decode
