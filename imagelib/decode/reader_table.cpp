// Adding a format: its reader file in imagelib/decode/, its row below (behind
// IMAGELIB_WITH_XXX when it needs an optional library), its file in the codecs
// layer's list (imagelib/CMakeLists.txt). A row served by stb_image is replaced by
// the format's own reader the same way.
#include "imagelib/decode/reader_table.h"

namespace imagelib::decode {

#if IMAGELIB_FAST_CODECS
extern const Reader kPngReader;
extern const Reader kTurboJpegReader;
#else
extern const Reader kStbPngReader;
extern const Reader kStbJpegReader;
#endif
extern const Reader kBmpReader;
extern const Reader kGifReader;
extern const Reader kStbPsdReader;
extern const Reader kStbPicReader;
extern const Reader kStbPnmReader;
extern const Reader kStbHdrReader;
extern const Reader kDdsReader;
extern const Reader kIcoReader;
extern const Reader kPcxReader;
extern const Reader kLbmReader;
extern const Reader kXcfReader;
#if IMAGELIB_WITH_WEBP
extern const Reader kWebpReader;
#endif
#if IMAGELIB_WITH_AVIF
extern const Reader kAvifReader;
#endif
#if IMAGELIB_WITH_JXL
extern const Reader kJxlReader;
#endif
#if IMAGELIB_WITH_HEIF
extern const Reader kHeifReader;
#endif
#if IMAGELIB_WITH_TIFF
extern const Reader kTiffReader;
#endif
#if IMAGELIB_WITH_QOI
extern const Reader kQoiReader;
#endif
#if IMAGELIB_WITH_XPM
extern const Reader kXpmReader;
#endif
#if IMAGELIB_WITH_SVG
extern const Reader kSvgReader;
#endif
extern const Reader kStbTgaReader;

namespace {

// Signatures do not overlap, except TGA's, which has none: it matches anything
// and comes last.
constexpr const Reader* kReaders[] = {
#if IMAGELIB_FAST_CODECS
    &kPngReader,    &kTurboJpegReader,
#else
    &kStbPngReader, &kStbJpegReader,
#endif
    &kBmpReader,    &kGifReader,       &kStbPsdReader, &kStbPicReader,
    &kStbPnmReader, &kStbHdrReader,    &kDdsReader,    &kIcoReader,
    &kPcxReader,    &kLbmReader,       &kXcfReader,
#if IMAGELIB_WITH_WEBP
    &kWebpReader,
#endif
#if IMAGELIB_WITH_AVIF
    &kAvifReader,
#endif
#if IMAGELIB_WITH_JXL
    &kJxlReader,
#endif
#if IMAGELIB_WITH_HEIF
    &kHeifReader,
#endif
#if IMAGELIB_WITH_TIFF
    &kTiffReader,
#endif
#if IMAGELIB_WITH_QOI
    &kQoiReader,
#endif
#if IMAGELIB_WITH_XPM
    &kXpmReader,
#endif
#if IMAGELIB_WITH_SVG
    &kSvgReader,
#endif
    &kStbTgaReader,
};

}  // namespace

std::span<const Reader* const> Readers() {
    return kReaders;
}

const Reader* FindReader(Bytes head) {
    head = head.first(head.size() < kSniffBytes ? head.size() : kSniffBytes);
    for (const Reader* reader : kReaders)
        if (reader->matches(head)) return reader;
    return nullptr;
}

}  // namespace imagelib::decode
