// The PNG reader against the stb path (the stb row after the dispatcher's checks) on the same
// bytes: the same pixels, or both refuse. The chunks' CRCs are made right first,
// so that mutations reach the decoders behind the CRC check (which the unit tests
// cover). The reader's plain and best row forms must agree to the byte.
#include <cstring>
#include <vector>

#include <stb_image.h>
#include <zlib.h>

#include "fuzz/fuzz_support.h"
#include "imagelib/core/allocator.h"
#include "imagelib/core/crc32.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/png_rows.h"
#include "imagelib/decode/reader.h"
#include "tests/support/decoded_picture.h"

namespace imagelib::decode {
extern const Reader kPngReader;
extern const Reader kStbPngReader;
}  // namespace imagelib::decode

namespace {

using imagelib::decode::Bytes;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Mended {
    // A palette picture's last PLTE has fewer entries than its indices can name:
    // stb then reads entries it never set, so its pixels are not to be compared.
    bool shortPalette = false;
    // Inputs that meet stb's own faults, not given to it: a chunk running past the
    // file's end (stb allocates an IDAT's claimed length before it finds the bytes
    // missing, and forms a pointer past the end; the unit tests compare cut files),
    // and an empty IDAT before any data (stb copies 0 bytes to a null pointer).
    bool stbFaults = false;
    std::vector<uint8_t> idat;  // the image data, every IDAT chunk's in turn
};

// True when zlib, deflate's reference, reads the image data to its end. A stream
// it refuses breaks deflate's rules, and decoders differ on it: libdeflate reads
// the length codes 286 and 287 as 258 bytes, stb as none, zlib refuses them.
bool ZlibInflates(const std::vector<uint8_t>& data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    std::vector<Bytef> out(1 << 16);
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// True when stb's inflater reads the image data to its end (into at most 64 MiB).
// libdeflate also reads some streams zlib and stb refuse (a repeat of code lengths
// running past their count): the reader may decode those where today's path does not.
bool StbInflates(const std::vector<uint8_t>& zlib) {
    std::vector<char> out(std::size_t{64} << 20);
    return stbi_zlib_decode_buffer(out.data(), int(out.size()),
                                   reinterpret_cast<const char*>(zlib.data()),
                                   int(zlib.size())) >= 0;
}

// Rewrites every whole chunk's CRC up to IEND.
Mended MendCrcs(std::vector<uint8_t>& png) {
    Mended m;
    bool shortPalette = false;
    int depth = 8, colour = 0;
    bool data = false, ended = false;
    std::size_t at = 8;
    while (png.size() - at >= 12) {
        const uint32_t length = BigEndian32(&png[at]);
        if (png.size() - at - 12 < length) {
            m.stbFaults = true;
            break;
        }
        const uint8_t* type = &png[at + 4];
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 10)
            depth = png[at + 16], colour = png[at + 17];
        if (std::memcmp(type, "IDAT", 4) == 0) {
            m.stbFaults = m.stbFaults || (length == 0 && !data);
            data = data || length > 0;
            m.idat.insert(m.idat.end(), &png[at + 8], &png[at + 8] + length);
        }
        if (std::memcmp(type, "PLTE", 4) == 0 && depth <= 8)
            shortPalette = length / 3 < (1u << depth);
        const uint32_t crc = imagelib::Crc32End(
            imagelib::Crc32Add(imagelib::Crc32Begin(), type, std::size_t(length) + 4));
        for (int k = 0; k < 4; ++k) png[at + 8 + length + k] = uint8_t(crc >> (24 - 8 * k));
        if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        at += std::size_t(length) + 12;
    }
    // A chunk's header with no room for its CRC, claiming more than there is.
    if (!ended && png.size() - at >= 8 && BigEndian32(&png[at]) > png.size() - at - 8)
        m.stbFaults = true;
    m.shortPalette = colour == 3 && shortPalette;
    return m;
}

class Target final : public imagelib::decode::ImageTarget {
public:
    ~Target() { imagelib::Release(block_); }
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t room,
                          std::size_t* roomGiven) override {
        fuzz::Require(block_ == nullptr, "rows asked for once");
        width_ = width, height_ = height, pitch_ = (width * 4 + 15) / 16 * 16;
        block_ = static_cast<uint8_t*>(imagelib::Allocate(std::size_t(height) * pitch_ + room));
        if (roomGiven != nullptr) *roomGiven = room;
        *pitch = pitch_;
        return block_;
    }
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < height_; ++y)
            out.insert(out.end(), block_ + std::size_t(y) * pitch_,
                       block_ + std::size_t(y) * pitch_ + width_ * 4);
        return out;
    }

private:
    uint8_t* block_ = nullptr;
    int32_t width_ = 0, height_ = 0, pitch_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto& reader = imagelib::decode::kPngReader;
    if (size > (1u << 24) || !reader.matches(Bytes(data, size))) return 0;
    std::vector<uint8_t> png(data, data + size);
    const Mended mended = MendCrcs(png);
    const Bytes bytes(png.data(), png.size());

    // The dispatcher's checks before a decode: the header, the picture limit, the budget.
    imagelib::decode::PictureInfo info;
    const bool header = reader.info(bytes, info).status == imagelib::decode::ReadStatus::Decoded;
    const int64_t pixels = int64_t{info.width} * info.height;
    const bool withinLimits = header && pixels <= imagelib::decode::kMaxPicturePixels &&
                              pixels <= int64_t(png.size()) * reader.pixelsPerByte;
    Target best, plain;
    auto mine = imagelib::decode::ReadOutcome::Refuse("not decoded");
    if (withinLimits) {
        mine = imagelib::decode::DecodePngAt(bytes, best, imagelib::decode::BestPngSimd());
        const auto scalar =
            imagelib::decode::DecodePngAt(bytes, plain, imagelib::decode::PngSimd::Scalar);
        fuzz::Require(mine.status == scalar.status, "every level gives the same verdict");
        fuzz::Require(mine.status == imagelib::decode::ReadStatus::Decoded ||
                          (mine.text != nullptr && mine.text[0] != '\0'),
                      "a refusal has a text");
    }
    const bool decoded = mine.status == imagelib::decode::ReadStatus::Decoded;
    std::vector<uint8_t> got;
    if (decoded) {
        got = best.Pixels();
        fuzz::Require(got == plain.Pixels(), "every level gives the same pixels");
    }
    if (mended.stbFaults) return 0;

    const auto today =
        test_support::DecodedPicture::From([&](imagelib::decode::ImageTarget& target) {
            using namespace imagelib::decode;
            const Bytes bytes(png.data(), png.size());
            PictureInfo stbInfo;
            const ReadOutcome stbHeader = kStbPngReader.info(bytes, stbInfo);
            if (stbHeader.status != ReadStatus::Decoded) return stbHeader;
            if (const char* refusal =
                    LimitRefusal(stbInfo, bytes.size(), kStbPngReader.pixelsPerByte))
                return ReadOutcome::Refuse(refusal);
            return kStbPngReader.decode(bytes, stbInfo, target);
        });
    if (!header) fuzz::Require(!today, "a header the reader refuses is refused today");
    if (!withinLimits) return 0;
    if (decoded && !today && (!StbInflates(mended.idat) || !ZlibInflates(mended.idat))) return 0;
    fuzz::Require(decoded == bool(today), "the reader decodes what today's path decodes, no more");
    if (!decoded) return 0;
    fuzz::Require(today.Width() == info.width && today.Height() == info.height, "the same size");
    if (mended.shortPalette) return 0;
    fuzz::Require(got == today.BgraPixels() || !ZlibInflates(mended.idat),
                  "the same pixels as today");
    return 0;
}
