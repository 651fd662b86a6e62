// BMP files: a 14-byte file header ("BM", the size, the offset of the pixels), then
// a device-independent bitmap (imagelib/decode/bmp_dib.h).
#include <cstring>

#include "imagelib/core/texts.h"
#include "imagelib/decode/bmp_dib.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

constexpr std::size_t kFileHeaderSize = 14;

uint32_t Get32(Bytes bytes, std::size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

bool BmpMatches(Bytes head) {
    if (head.size() < kFileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M') return false;
    return bmp::KnownHeaderSize(Get32(head, kFileHeaderSize));
}

const char* ReadHeaders(Bytes bytes, bmp::Dib& dib, uint32_t* pixelStart) {
    if (bytes.size() < kFileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        return text::kCorruptBmp;
    *pixelStart = Get32(bytes, 10);
    if (*pixelStart > uint32_t(INT32_MAX)) return text::kBmpBad;
    // 0 would read the pixels from the file's first byte; ReadDib refuses any other
    // place inside the headers.
    if (*pixelStart == 0) return text::kCorruptBmp;
    return bmp::ReadDib(bytes, kFileHeaderSize, *pixelStart, dib);
}

ReadOutcome BmpInfo(Bytes bytes, PictureInfo& info) {
    bmp::Dib dib;
    uint32_t pixelStart = 0;
    if (const char* why = ReadHeaders(bytes, dib, &pixelStart)) return ReadOutcome::Refuse(why);
    info.width = dib.width;
    info.height = dib.height;
    info.channels = dib.HasAlpha() ? 4 : 3;
    return ReadOutcome::Done();
}

ReadOutcome BmpDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    bmp::Dib dib;
    uint32_t pixelStart = 0;
    if (const char* why = ReadHeaders(bytes, dib, &pixelStart)) return ReadOutcome::Refuse(why);
    return bmp::DecodeDib(bytes, dib, pixelStart, target, nullptr);
}

}  // namespace

// The budget is run-length coding's; uncompressed pictures keep 8 pixels a byte
// (1-bit pixels), which the decoder checks itself.
extern const Reader kBmpReader = {"bmp", BmpMatches, BmpInfo, BmpDecode, 128};

}  // namespace imagelib::decode
