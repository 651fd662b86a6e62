// JPEG XL through libjxl: lossy and lossless, grey and colour, alpha; the first
// (coalesced) frame, decoded straight into the rows.
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cstring>

#include "imagelib/core/allocator.h"
#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/colour_profile.h"
#include "imagelib/decode/library_support.h"

namespace imagelib::decode {
namespace {

using Decoder = library::Owned<JxlDecoder, JxlDecoderDestroy>;

void* AllocateFor(void*, size_t bytes) {
    return Allocate(bytes);
}
void ReleaseFor(void*, void* block) {
    Release(block);
}
constexpr JxlMemoryManager kMemory{nullptr, AllocateFor, ReleaseFor};

bool MatchesJxl(Bytes head) {
    const JxlSignature signature = JxlSignatureCheck(head.data(), head.size());
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

// The decoder over the whole input, reporting `events`.
Decoder Start(Bytes bytes, int events) {
    Decoder decoder(JxlDecoderCreate(&kMemory));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return nullptr;
    JxlDecoderCloseInput(decoder.get());
    return decoder;
}

// The size as shown, the orientation applied (5 to 8 turn the picture a quarter).
void ShownSize(const JxlBasicInfo& basic, uint32_t& width, uint32_t& height) {
    const bool turned = basic.orientation >= JXL_ORIENT_TRANSPOSE;
    width = turned ? basic.ysize : basic.xsize;
    height = turned ? basic.xsize : basic.ysize;
}

// The basic information and the size as shown.
struct Header {
    JxlBasicInfo basic;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Runs the decoder (null when it could not start) up to its basic information.
ReadOutcome ReadHeader(JxlDecoder* decoder, Header& header) {
    if (decoder == nullptr) return ReadOutcome::Refuse(text::kCorruptJxl);
    for (;;) {
        switch (JxlDecoderProcessInput(decoder)) {
            case JXL_DEC_BASIC_INFO:
                if (JxlDecoderGetBasicInfo(decoder, &header.basic) != JXL_DEC_SUCCESS)
                    return ReadOutcome::Refuse(text::kCorruptJxl);
                ShownSize(header.basic, header.width, header.height);
                return ReadOutcome::Done();
            case JXL_DEC_ERROR:
            case JXL_DEC_NEED_MORE_INPUT:
            case JXL_DEC_SUCCESS: return ReadOutcome::Refuse(text::kCorruptJxl);
            default: break;
        }
    }
}

// Where libjxl may choose the colours it decodes into (a picture kept in its own
// colours whose original profile is an ICC profile), sRGB; elsewhere it has no
// choice and gives the colours the picture describes.
void PreferSrgb(JxlDecoder* decoder, const JxlBasicInfo& basic) {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, basic.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
    JxlDecoderSetPreferredColorProfile(decoder, &srgb);
}

ReadOutcome JxlInfo(Bytes bytes, PictureInfo& info) {
    const Decoder decoder = Start(bytes, JXL_DEC_BASIC_INFO);
    Header header;
    if (const ReadOutcome read = ReadHeader(decoder.get(), header);
        read.status != ReadStatus::Decoded)
        return read;
    const JxlBasicInfo& basic = header.basic;
    const uint32_t width = header.width, height = header.height;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return ReadOutcome::Refuse(text::kCorruptJxl);
    info.width = static_cast<int32_t>(width);
    info.height = static_cast<int32_t>(height);
    info.channels = static_cast<int32_t>(basic.num_color_channels) + (basic.alpha_bits > 0 ? 1 : 0);
    return ReadOutcome::Done();
}

// Hands the decoder the target's rows as its R, G, B, A output buffer.
bool SetOutput(JxlDecoder* decoder, uint8_t* rows, int32_t pitch, uint32_t height) {
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, static_cast<size_t>(pitch)};
    const size_t available = static_cast<size_t>(pitch) * height;
    size_t needed = 0;
    return JxlDecoderImageOutBufferSize(decoder, &format, &needed) == JXL_DEC_SUCCESS &&
           needed <= available &&
           JxlDecoderSetImageOutBuffer(decoder, &format, rows, available) == JXL_DEC_SUCCESS;
}

ReadOutcome JxlDecode(Bytes bytes, const PictureInfo& info, ImageTarget& target) {
    const Decoder decoder = Start(bytes, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE |
                                             (target.preferSrgb ? JXL_DEC_COLOR_ENCODING : 0));
    Header header;
    if (const ReadOutcome read = ReadHeader(decoder.get(), header);
        read.status != ReadStatus::Decoded)
        return read;
    const uint32_t width = header.width, height = header.height;
    // info's size, which the limits checked, before the frames' planes are allocated.
    if (int64_t{width} != info.width || int64_t{height} != info.height)
        return ReadOutcome::Refuse(text::kCorruptJxl);
    int32_t pitch = 0;
    uint8_t* rows =
        target.RowsWithRoom(static_cast<int32_t>(width), static_cast<int32_t>(height), &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
            case JXL_DEC_COLOR_ENCODING: PreferSrgb(decoder.get(), header.basic); break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                if (!SetOutput(decoder.get(), rows, pitch, height))
                    return ReadOutcome::Refuse(text::kCorruptJxl);
                break;
            case JXL_DEC_FULL_IMAGE:  // the first frame: the picture
                SwapRedBlueInPlace(rows, pitch, static_cast<int32_t>(width),
                                   static_cast<int32_t>(height));
                return ReadOutcome::Done();
            case JXL_DEC_ERROR:
            case JXL_DEC_NEED_MORE_INPUT:
            case JXL_DEC_SUCCESS: return ReadOutcome::Refuse(text::kCorruptJxl);
            default: break;
        }
    }
}

}  // namespace

#if IMAGELIB_WITH_LCMS2
ColourSource JxlColourSource(Bytes bytes) {
    const Decoder decoder = Start(bytes, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING);
    Header header;
    if (ReadHeader(decoder.get(), header).status != ReadStatus::Decoded ||
        JxlDecoderProcessInput(decoder.get()) != JXL_DEC_COLOR_ENCODING)
        return {};
    PreferSrgb(decoder.get(), header.basic);
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size < 132 || size > kMostProfileBytes)
        return {};
    auto* profile = static_cast<uint8_t*>(Allocate(size));
    if (profile == nullptr) {
        ColourSource source;
        source.outOfMemory = true;
        return source;
    }
    if (JxlDecoderGetColorAsICCProfile(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       profile, size) != JXL_DEC_SUCCESS) {
        Release(profile);
        return {};
    }
    ColourSource source;
    source.kind = ColourSource::Kind::Icc;
    source.icc = Bytes(profile, size);
    source.owned.reset(profile);
    return source;
}
#endif

// cjxl's lossless flat picture of 11000 × 11000 comes to 7600 pixels a byte (each
// 256 × 256 group costs a few bytes); seventeen times that.
extern const Reader kJxlReader{"jxl", MatchesJxl, JxlInfo, JxlDecode, 1u << 17};

}  // namespace imagelib::decode
