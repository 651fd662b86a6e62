// TEMPORARY table for the BMP and ICO readers' branch: the decode layer's own
// reader table replaces this file (and its "png" adapter) when the branches meet.
#include "imagelib/decode/reader_table.h"

#include <algorithm>
#include <cstring>

#include "imagelib/decoder.h"
#include "imagelib/pixel_convert.h"

namespace imagelib::decode {
extern const Reader kBmpReader;
extern const Reader kIcoReader;

namespace {

// TEMPORARY: PNG through today's decoder, so that icons holding PNG pictures load.
bool PngMatches(Bytes head) {
    return head.size() >= 8 && std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

DecodedPicture DecodePng(Bytes bytes) {
    if (bytes.size() > uint64_t(INT32_MAX)) return {};
    return DecodeMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
}

ReadOutcome Refusal() {
    const char* text = DecoderFailureText();
    return ReadOutcome::Refuse(text != nullptr ? text : "Corrupt PNG");
}

ReadOutcome PngInfo(Bytes bytes, PictureInfo& info) {
    const DecodedPicture picture = DecodePng(bytes);
    if (!picture) return Refusal();
    info = {picture.Width(), picture.Height(), 4};
    return ReadOutcome::Done();
}

ReadOutcome PngDecode(Bytes bytes, ImageTarget& target) {
    const DecodedPicture picture = DecodePng(bytes);
    if (!picture) return Refusal();
    int32_t pitch = 0;
    uint8_t* rows = target.Rows(picture.Width(), picture.Height(), &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    CopyRGBAToBGRA(rows, picture.Pixels(), pitch, picture.Width() * 4, picture.Width(),
                   picture.Height());
    return ReadOutcome::Done();
}

const Reader kPngAdapter = {"png", PngMatches, PngInfo, PngDecode, 8448};

constexpr const Reader* kReaders[] = {&kPngAdapter, &kBmpReader, &kIcoReader};

}  // namespace

std::span<const Reader* const> Readers() { return kReaders; }

const Reader* FindReader(Bytes head) {
    for (const Reader* reader : kReaders)
        if (reader->matches(head.first(std::min(head.size(), kSniffBytes)))) return reader;
    return nullptr;
}

}  // namespace imagelib::decode
