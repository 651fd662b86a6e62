/*
 * Takes width, height and channel count from a PNG or JPEG header without decoding pixels. PNG is
 * tried first, then JPEG; each attempt writes info only after its checks pass, so a failure leaves
 * the caller's values alone.
 */
#include "imagelib/decode/oversize_header.h"

#include <cstdint>

#include "imagelib/decode/jpeg_markers.h"

namespace imagelib::decode {
namespace {

uint32_t Word32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// The signature, then IHDR: length, type, width, height, depth, colour type.
bool ReadPngHeader(Bytes bytes, PictureInfo& info) {
    constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 8 signature bytes plus 18 from ihdr: the colour type at ihdr[17] is the last byte read.
    if (bytes.size() < 26) return false;
    for (int i = 0; i < 8; ++i)
        if (bytes[i] != kSignature[i]) return false;
    const uint8_t* ihdr = bytes.data() + 8;
    if (ihdr[4] != 'I' || ihdr[5] != 'H' || ihdr[6] != 'D' || ihdr[7] != 'R') return false;
    const uint32_t width = Word32(ihdr + 8), height = Word32(ihdr + 12);
    // Tested while unsigned, since 0x80000000 would not fit the int32_t casts below.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
    const uint8_t colour = ihdr[17];
    constexpr int32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // 3: a palette, read as colour
    // The range test guards the table index; zeros mark the undefined types 1 and 5.
    if (colour > 6 || kChannels[colour] == 0) return false;
    info = {int32_t(width), int32_t(height), colour == 3 ? 3 : kChannels[colour]};
    return true;
}

bool ReadJpegHeader(Bytes bytes, PictureInfo& info) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    const JpegFrame frame = ReadJpegMarkers(bytes).frame;
    if (frame.width < 1 || frame.height < 1) return false;
    // Four components also report 3 channels.
    info = {frame.width, frame.height, frame.components == 1 ? 1 : 3};
    return true;
}

}  // namespace

bool ReadOversizeHeader(Bytes bytes, PictureInfo& info, const char** format) {
    const char* name = ReadPngHeader(bytes, info)    ? "png"
                       : ReadJpegHeader(bytes, info) ? "jpeg"
                                                     : nullptr;
    // format may be null, and stays unwritten when neither header fits.
    if (name != nullptr && format != nullptr) *format = name;
    return name != nullptr;
}

}  // namespace imagelib::decode
