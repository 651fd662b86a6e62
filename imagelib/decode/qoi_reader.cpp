// QOI through the format's reference code (qoi.h): RGB and RGBA.
#include <cstdlib>
#include <cstring>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/library_support.h"
#include "imagelib/decode/picture_limits.h"

// The reference code compiled here, its blocks from the library's allocator, its
// names the library's own (a program may carry its own copy of qoi.h).
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#define QOI_MALLOC(size) imagelib::Allocate(size)
#define QOI_FREE(block) imagelib::Release(block)
#define qoi_encode imagelib_qoi_encode
#define qoi_decode imagelib_qoi_decode
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <qoi.h>
#pragma GCC diagnostic pop

namespace imagelib::decode {
namespace {

constexpr std::size_t kHeaderSize = 14;  // "qoif", width, height, channels, colour space
constexpr std::size_t kEndSize = 8;      // seven zero bytes and a one

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool MatchesQoi(Bytes head) {
    return head.size() >= 4 && std::memcmp(head.data(), "qoif", 4) == 0;
}

ReadOutcome ReadHeader(Bytes bytes, uint32_t& width, uint32_t& height, int32_t& channels) {
    if (bytes.size() < kHeaderSize + kEndSize || !MatchesQoi(bytes))
        return ReadOutcome::Refuse(text::kCorruptQoi);
    width = Be32(bytes.data() + 4);
    height = Be32(bytes.data() + 8);
    channels = bytes[12];
    if (width == 0 || height == 0 || (channels != 3 && channels != 4) || bytes[13] > 1)
        return ReadOutcome::Refuse(text::kCorruptQoi);
    return ReadOutcome::Done();
}

ReadOutcome QoiInfo(Bytes bytes, PictureInfo& info) {
    uint32_t width = 0, height = 0;
    int32_t channels = 0;
    if (const ReadOutcome header = ReadHeader(bytes, width, height, channels);
        header.status != ReadStatus::Decoded)
        return header;
    if (width > INT32_MAX || height > INT32_MAX) return ReadOutcome::Refuse(text::kQoiTooLarge);
    info = {static_cast<int32_t>(width), static_cast<int32_t>(height), channels};
    return ReadOutcome::Done();
}

ReadOutcome QoiDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    uint32_t width = 0, height = 0;
    int32_t channels = 0;
    if (const ReadOutcome header = ReadHeader(bytes, width, height, channels);
        header.status != ReadStatus::Decoded)
        return header;
    if (!PositiveWithinPictureLimits(width, height)) return ReadOutcome::Refuse(text::kQoiTooLarge);
    if (bytes.size() > INT32_MAX)
        return ReadOutcome::Refuse(text::kQoiTooLarge);  // qoi.h counts in int
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(w, h, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    // qoi.h decodes into a block of its own (R, G, B, A, rows packed); a picture
    // whose chunks end early is filled out with the last pixel, as qoi.h does.
    qoi_desc description;
    const std::unique_ptr<void, library::FreeWith<Release>> pixels(
        qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &description, 4));
    if (!pixels) return ReadOutcome::Refuse(text::kOutOfMemory);  // the header was read above
    CopyRGBAToBGRA(rows, static_cast<const uint8_t*>(pixels.get()), pitch, w * 4, w, h);
    return ReadOutcome::Done();
}

}  // namespace

// A run chunk repeats the last pixel up to 62 times in one byte.
extern const Reader kQoiReader{"qoi", MatchesQoi, QoiInfo, QoiDecode, 64};

}  // namespace imagelib::decode
