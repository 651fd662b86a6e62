// The formats stb_image reads, one reader row per format: PNG, BMP, PSD, PIC,
// PNM, HDR and TGA, and JPEG where the codec libraries are left out. Each row's
// matches() is the format's signature; stb then finds the same format by its own
// tests. The checks of stb_guards.h run first, and stb's pixels go to the target
// whole when it takes them (ImageTarget::AdoptPackedRgba), or are copied.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <stb_image.h>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/jpeg_markers.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/png_chunks.h"
#include "imagelib/decode/reader.h"
#include "imagelib/decode/stb_failure.h"
#include "imagelib/decode/stb_guards.h"
#include "imagelib/decode/stb_layouts_in_bands.h"

namespace imagelib::decode {
namespace {

template <typename T>
using Block = std::unique_ptr<T, BlockReleaser>;

// The dispatcher hands stb at most kMaxInputBytes, which fits its int count.
int Count(Bytes bytes) {
    return static_cast<int>(bytes.size());
}

bool StartsWith(Bytes head, const char* signature, std::size_t length) {
    return head.size() >= length && std::memcmp(head.data(), signature, length) == 0;
}

// stb's reason for a failure, or the format's own text when stb gives none (it
// gives none when a GIF ends without an image).
ReadOutcome StbRefusal(const char* formatText) {
    const char* reason = stbi_failure_reason();
    return ReadOutcome::Refuse(reason != nullptr && *reason != '\0' ? reason : formatText);
}

// A picture stb decoded, as packed R, G, B, A rows, into the target.
ReadOutcome Deliver(Block<uint8_t> pixels, int width, int height, ImageTarget& target) {
    switch (target.AdoptPackedRgba(pixels.get(), width, height)) {
        case AdoptResult::Adopted: pixels.release(); return ReadOutcome::Done();
        case AdoptResult::Failed: pixels.release(); return ReadOutcome::Declined();
        case AdoptResult::NotTaken: break;
    }
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(width, height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    CopyRGBAToBGRA(rows, pixels.get(), pitch, width * 4, width, height);
    return ReadOutcome::Done();
}

// stb_image's reduction of 16-bit samples to 8 bits loses the 16-bit pixels when
// its allocation fails: a 16-bit picture is asked for 16-bit samples and reduced here.
ReadOutcome Deliver16(Block<uint16_t> wide, int width, int height, ImageTarget& target) {
    const std::size_t samples = std::size_t(width) * std::size_t(height) * 4;
    Block<uint8_t> narrow(static_cast<uint8_t*>(Allocate(samples)));
    if (!narrow) return ReadOutcome::Refuse(text::kOutOfMemory);
    ReduceSamplesTo8Bits(narrow.get(), wide.get(), samples);
    wide.reset();
    return Deliver(std::move(narrow), width, height, target);
}

// What a row adds to stb: its text, the checks before the size is read, the checks
// before decoding, whether 16-bit pictures are read as such, its decode in bands,
// and the damage stb patched, or refused, without saying what it was (null: none
// it can tell).
struct StbRow {
    const char* corruptText;
    const char* (*beforeInfo)(Bytes bytes);
    const char* (*beforeDecode)(Bytes bytes, PictureInfo info);
    bool reads16Bit;
    // The row's own decode for targets taking bands (stb_layouts_in_bands.h), or null.
    std::optional<ReadOutcome> (*inBands)(Bytes bytes, const PictureInfo& info,
                                          ImageTarget& target);
    const char* (*damage)(Bytes bytes) = nullptr;
};

const char* NoCheck(Bytes) {
    return nullptr;
}
const char* NoDecodeCheck(Bytes, PictureInfo) {
    return nullptr;
}

ReadOutcome StbInfo(const StbRow& row, Bytes bytes, PictureInfo& info) {
    ClearStbFailureReason();
    if (const char* refusal = row.beforeInfo(bytes)) return ReadOutcome::Refuse(refusal);
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), Count(bytes), &width, &height, &channels)) {
        // stb's size query gives a top-down BMP's height negative, as stored.
        info = {width, std::abs(height), channels};
        return ReadOutcome::Done();
    }
    // stb's size query fails on some files its decoder reads: the decoder decides.
    Block<uint8_t> pixels(
        stbi_load_from_memory(bytes.data(), Count(bytes), &width, &height, &channels, 4));
    if (!pixels) return StbRefusal(row.corruptText);
    info = {width, height, channels};
    return ReadOutcome::Done();
}

ReadOutcome StbDecode(const StbRow& row, Bytes bytes, const PictureInfo& info,
                      ImageTarget& target) {
    ClearStbFailureReason();
    int width = 0, height = 0, channels = 0;
    if (const char* refusal = row.beforeDecode(bytes, info)) return ReadOutcome::Refuse(refusal);
    if (row.inBands != nullptr && target.TakesBands())
        if (const std::optional<ReadOutcome> banded = row.inBands(bytes, info, target))
            return *banded;
    if (row.reads16Bit && stbi_is_16_bit_from_memory(bytes.data(), Count(bytes))) {
        Block<uint16_t> wide(
            stbi_load_16_from_memory(bytes.data(), Count(bytes), &width, &height, &channels, 4));
        if (!wide) return StbRefusal(row.corruptText);
        return Deliver16(std::move(wide), width, height, target);
    }
    Block<uint8_t> pixels(
        stbi_load_from_memory(bytes.data(), Count(bytes), &width, &height, &channels, 4));
    if (row.damage != nullptr)
        if (const char* damage = row.damage(bytes)) target.NoteDamage(damage);
    if (!pixels) return StbRefusal(row.corruptText);
    return Deliver(std::move(pixels), width, height, target);
}

template <const StbRow& row>
ReadOutcome RowInfo(Bytes bytes, PictureInfo& info) {
    return StbInfo(row, bytes, info);
}
template <const StbRow& row>
ReadOutcome RowDecode(Bytes bytes, const PictureInfo& info, ImageTarget& target) {
    return StbDecode(row, bytes, info, target);
}

// PNG: deflate's best, 258 bytes from two bits, of 1-bit pixels.
bool IsPng(Bytes head) {
    return StartsWith(head, "\x89PNG\r\n\x1a\n", 8);
}
const char* PngBeforeDecode(Bytes bytes, PictureInfo) {
    return PngChunksIntact(bytes) ? nullptr : text::kCorruptPng;
}
constexpr StbRow kPng = {text::kCorruptPng, NoCheck, PngBeforeDecode, true, nullptr};

// PSD: a 2-byte run of 128 one-byte pixels.
bool IsPsd(Bytes head) {
    return StartsWith(head, "8BPS", 4);
}
const char* PsdBeforeInfo(Bytes bytes) {
    return PsdUnmatteGoesOutOfRange(bytes) ? text::kPsdAlpha : nullptr;
}
constexpr StbRow kPsd = {text::kCorruptPsd, PsdBeforeInfo, NoDecodeCheck, false, nullptr};

// PIC: a run of 65535 pixels in 3 bytes or more.
bool IsPic(Bytes head) {
    return StartsWith(head, "\x53\x80\xF6\x34", 4);
}
const char* PicBeforeInfo(Bytes bytes) {
    return PicHeaderClaimsMoreThan(bytes, kMaxPicturePixels) ? text::kTooLarge : nullptr;
}
constexpr StbRow kPic = {text::kCorruptPic, PicBeforeInfo, NoDecodeCheck, false, nullptr};

// PNM (binary PGM and PPM): one byte per sample.
const char* PnmBeforeInfo(Bytes bytes) {
    return PnmNumberOverflowsInt(bytes) ? text::kCorruptPnm : nullptr;
}
const char* PnmBeforeDecode(Bytes bytes, PictureInfo) {
    return stbi_is_16_bit_from_memory(bytes.data(), Count(bytes)) ? text::kPnm16Bit : nullptr;
}
constexpr StbRow kPnm = {text::kCorruptPnm, PnmBeforeInfo, PnmBeforeDecode, false,
                         DecodePnmInBands};

// HDR: 127 pixels per run of each of 4 samples.
bool IsHdr(Bytes head) {
    return StartsWith(head, "#?", 2);
}
const char* HdrBeforeDecode(Bytes bytes, PictureInfo info) {
    return HdrRunsEndEarly(bytes, info.width, info.height) ? text::kCorruptHdr : nullptr;
}
constexpr StbRow kHdr = {text::kCorruptHdr, NoCheck, HdrBeforeDecode, false, nullptr};

// TGA has no signature: its row matches last, whatever the bytes. A 2-byte run of
// 128 one-byte pixels.
bool AnyBytes(Bytes) {
    return true;
}
constexpr StbRow kTga = {text::kCorruptTga, NoCheck, NoDecodeCheck, false, DecodeTgaInBands};

#if !IMAGELIB_FAST_CODECS
// JPEG without TurboJPEG: one bit per 8 × 8 block in a first DC scan.
const char* JpegBeforeInfo(Bytes bytes) {
    return JpegMarkersSound(bytes) ? nullptr : text::kCorruptJpeg;
}
// A progressive picture's coefficients beside it within a load's working memory.
const char* JpegBeforeDecode(Bytes bytes, PictureInfo info) {
    const JpegFrame frame = ReadJpegMarkers(bytes).frame;
    const uint64_t picture = uint64_t(info.width) * uint64_t(info.height) * 4;
    return frame.progressive && picture + frame.coefficientBytes > kMostWorkingBytes
               ? text::kTooLarge
               : nullptr;
}
// Data that ends before the end of image: libjpeg warns of it and patches it, stb
// refuses it; a load refusing damaged data names it in both builds.
const char* JpegDamage(Bytes bytes) {
    return ReadJpegMarkers(bytes).endsEarly ? text::kJpegEndsEarly : nullptr;
}
constexpr StbRow kJpeg = {text::kCorruptJpeg, JpegBeforeInfo, JpegBeforeDecode, false, nullptr,
                          JpegDamage};
#endif

}  // namespace

extern const Reader kStbPngReader = {"png", IsPng, RowInfo<kPng>, RowDecode<kPng>, 8448};
extern const Reader kStbPsdReader = {"psd", IsPsd, RowInfo<kPsd>, RowDecode<kPsd>, 64};
extern const Reader kStbPicReader = {"pic", IsPic, RowInfo<kPic>, RowDecode<kPic>, 32768};
extern const Reader kStbPnmReader = {"pnm", IsBinaryPnm, RowInfo<kPnm>, RowDecode<kPnm>, 1};
extern const Reader kStbHdrReader = {"hdr", IsHdr, RowInfo<kHdr>, RowDecode<kHdr>, 32};
extern const Reader kStbTgaReader = {"tga", AnyBytes, RowInfo<kTga>, RowDecode<kTga>, 64};
#if !IMAGELIB_FAST_CODECS
extern const Reader kStbJpegReader = {"jpeg", IsJpeg, RowInfo<kJpeg>, RowDecode<kJpeg>, 512};
#endif

}  // namespace imagelib::decode
