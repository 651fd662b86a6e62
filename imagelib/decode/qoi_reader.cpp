// QOI through the format's reference code (qoi.h): RGB and RGBA.
#include <cstdlib>
#include <cstring>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/in_order_rows.h"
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
constexpr uint32_t kQoiMostPixels = 400000000;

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

// The chunks' pixels as qoi.h decodes them, a row at a time, for a target taking
// bands (a load into a box): a picture whose chunks end early is filled out with
// the last pixel, as there.
class ChunkReader {
public:
    explicit ChunkReader(Bytes bytes) : bytes_(bytes), end_(bytes.size() - kEndSize) {}

    // A row of `width` B, G, R, A pixels.
    void Row(uint8_t* out, int32_t width) {
        for (int32_t x = 0; x < width; ++x, out += 4) {
            if (run_ > 0) {
                --run_;
            } else if (at_ < end_) {
                Chunk();
            }
            out[0] = pixel_[2], out[1] = pixel_[1], out[2] = pixel_[0], out[3] = pixel_[3];
        }
    }

private:
    // One chunk's pixel into pixel_ (R, G, B, A); its longest one reads four bytes
    // past at_, within the end marker.
    void Chunk() {
        const int b1 = bytes_[at_++];
        uint8_t* px = pixel_;
        if (b1 == 0xFE || b1 == 0xFF) {  // RGB, RGBA
            for (int c = 0; c < (b1 == 0xFF ? 4 : 3); ++c) px[c] = bytes_[at_++];
        } else if ((b1 & 0xC0) == 0x00) {  // index
            std::memcpy(px, index_[b1], 4);
        } else if ((b1 & 0xC0) == 0x40) {  // diff
            px[0] = uint8_t(px[0] + ((b1 >> 4) & 3) - 2);
            px[1] = uint8_t(px[1] + ((b1 >> 2) & 3) - 2);
            px[2] = uint8_t(px[2] + (b1 & 3) - 2);
        } else if ((b1 & 0xC0) == 0x80) {  // luma
            const int b2 = bytes_[at_++], green = (b1 & 0x3F) - 32;
            px[0] = uint8_t(px[0] + green - 8 + ((b2 >> 4) & 15));
            px[1] = uint8_t(px[1] + green);
            px[2] = uint8_t(px[2] + green - 8 + (b2 & 15));
        } else {  // run
            run_ = b1 & 0x3F;
        }
        std::memcpy(index_[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
    }

    Bytes bytes_;
    std::size_t at_ = kHeaderSize, end_;
    int run_ = 0;
    uint8_t pixel_[4] = {0, 0, 0, 255};
    uint8_t index_[64][4] = {};
};

ReadOutcome DecodeInBands(Bytes bytes, int32_t width, int32_t height, ImageTarget& target) {
    InOrderRows rows(target, RowOrder::TopDown);
    if (!rows.Start(width, height)) return ReadOutcome::Declined();
    ChunkReader chunks(bytes);
    for (int32_t y = 0; y < height; ++y) chunks.Row(rows.Next(), width);
    rows.Finish();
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
    // qoi.h's own limit: above it, it decodes nothing.
    const bool qoiTakesIt = height < kQoiMostPixels / width;
    if (target.TakesBands() && qoiTakesIt) return DecodeInBands(bytes, w, h, target);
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
