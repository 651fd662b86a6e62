// The "jpeg" row of the fast build: the size from the marker walk (from TurboJPEG's
// reading of the header for a frame of an unusual layout), the picture decoded by
// libjpeg-turbo straight into the target's rows as B, G, R, A at its pitch (no
// intermediate picture, no swizzle; a progressive file's coefficients in the room
// behind the rows: jpeg_rows.h). Takes every JPEG (jpeg_markers.h's rule): 8-bit
// baseline, extended and progressive, in YCbCr, RGB, grey, CMYK or YCCK (CMYK
// turned into colours as stb_image does). A frame of other than 8-bit samples is
// refused with "JPEG format not supported: 8-bit only"; anything libjpeg-turbo
// cannot read, however short, with "Corrupt JPEG".
#if IMAGELIB_FAST_CODECS

#include <cstdio>
#include <memory>
#include <utility>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/jpeg_markers.h"
#include "imagelib/decode/jpeg_rows.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

struct DecompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorDeleter>;

// JPEG: one bit per 8 × 8 block in a first DC scan.
constexpr uint32_t kJpegPixelsPerByte = 512;

// The fill bytes before the start of image, which stb_image accepts too, dropped.
Bytes FromStartOfImage(Bytes bytes) {
    while (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF) bytes = bytes.subspan(1);
    return bytes;
}

// The checks before TurboJPEG reads the picture: the same refusals as the stb
// build's (tables stb could not hold, too many scans), the sample precision, and the limits on the
// first frame's size.
const char* HeaderRefusal(const JpegMarkers& markers, Bytes bytes) {
    if (bytes.size() < 4 || !markers.Sound()) return text::kCorruptJpeg;
    const JpegFrame& frame = markers.frame;
    if (frame.precision != 0 && frame.precision != 8) return text::kJpeg8BitOnly;
    return LimitRefusal({frame.width, frame.height, 0}, bytes.size(), kJpegPixelsPerByte);
}

bool SampledAt(const JpegFrame& frame, int component, int horizontal, int vertical) {
    return frame.sampling[component][0] == horizontal && frame.sampling[component][1] == vertical;
}

// A frame whose size TurboJPEG's reading of the header could only repeat: read
// whole by the walk, 8-bit, of a size libjpeg takes, and of a layout TurboJPEG
// names (grey; colour at 4:4:4, 4:2:2, 4:2:0, 4:4:0 or 4:1:1; CMYK or YCCK at 4:4:4).
// Any other frame is left to TurboJPEG.
bool WalkSuffices(const JpegFrame& frame) {
    if (!frame.plain || frame.precision != 8 || frame.width < 1 || frame.height < 1 ||
        frame.width > JPEG_MAX_DIMENSION || frame.height > JPEG_MAX_DIMENSION)
        return false;
    if (frame.components == 1) return SampledAt(frame, 0, 1, 1);
    if (frame.components == 4)
        return SampledAt(frame, 0, 1, 1) && SampledAt(frame, 1, 1, 1) &&
               SampledAt(frame, 2, 1, 1) && SampledAt(frame, 3, 1, 1);
    if (frame.components != 3 || !SampledAt(frame, 1, 1, 1) || !SampledAt(frame, 2, 1, 1))
        return false;
    for (const auto& [horizontal, vertical] : {std::pair{1, 1}, {2, 1}, {2, 2}, {1, 2}, {4, 1}})
        if (SampledAt(frame, 0, horizontal, vertical)) return true;
    return false;
}

struct Header {
    const char* refusal = nullptr;
    int width = 0, height = 0, colourspace = 0;
};

// TurboJPEG's own reading of the header; it finds a frame past stray bytes, so
// the limits are checked again on the size it will decode.
Header ReadHeader(void* handle, Bytes bytes) {
    Header header;
    int subsampling = 0;
    // A header that only draws a warning still gives the picture's size.
    const bool read =
        handle != nullptr &&
        (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &header.width, &header.height,
                             &subsampling, &header.colourspace) == 0 ||
         tjGetErrorCode(handle) == TJERR_WARNING);
    if (!read || header.width < 1 || header.height < 1)
        header.refusal = handle != nullptr ? text::kCorruptJpeg : text::kOutOfMemory;
    else
        header.refusal =
            LimitRefusal({header.width, header.height, 0}, bytes.size(), kJpegPixelsPerByte);
    return header;
}

// The walk's frame gives the size where TurboJPEG would find the same; a load
// reads the header once more in libjpeg, which must find that size there.
ReadOutcome Info(Bytes bytes, PictureInfo& info) {
    bytes = FromStartOfImage(bytes);
    const JpegMarkers markers = ReadJpegMarkers(bytes);
    if (const char* refusal = HeaderRefusal(markers, bytes)) return ReadOutcome::Refuse(refusal);
    if (WalkSuffices(markers.frame)) {
        info = {markers.frame.width, markers.frame.height, markers.frame.components == 1 ? 1 : 3};
        return ReadOutcome::Done();
    }
    const Decompressor handle(tjInitDecompress());
    const Header header = ReadHeader(handle.get(), bytes);
    if (header.refusal != nullptr) return ReadOutcome::Refuse(header.refusal);
    const bool grey = header.colourspace == TJCS_GRAY;
    info = {header.width, header.height, grey ? 1 : 3};
    return ReadOutcome::Done();
}

// The header is read once more only by libjpeg, which must find info's size there.
ReadOutcome Decode(Bytes bytes, const PictureInfo& info, ImageTarget& target) {
    bytes = FromStartOfImage(bytes);
    const JpegRows decoded = DecodeJpegRows(bytes, info.width, info.height, target);
    if (decoded.outcome.status != ReadStatus::Decoded) return decoded.outcome;
    if (decoded.damage != nullptr) target.NoteDamage(decoded.damage);
    if (decoded.cmyk && target.keepCmyk)
        target.NoteCmykRows();
    else if (decoded.cmyk)
        CmykToBGRAInPlace(decoded.rows, decoded.pitch, decoded.width, decoded.height);
    target.ReleaseRoom();
    return ReadOutcome::Done();
}

}  // namespace

extern const Reader kTurboJpegReader = {"jpeg", IsJpeg, Info, Decode, kJpegPixelsPerByte};

}  // namespace imagelib::decode

#endif  // IMAGELIB_FAST_CODECS
