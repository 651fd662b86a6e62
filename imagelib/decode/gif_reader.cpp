// GIF as a still picture: the first picture a player shows, which in a file not
// marked as an animation is every image up to the first one shown for a while.
#include "imagelib/core/texts.h"
#include "imagelib/decode/gif_decoder.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
namespace {

ReadOutcome GifInfo(Bytes bytes, PictureInfo& info) {
    gif::Layout layout;
    if (!gif::WalkFile(bytes, layout)) return ReadOutcome::Refuse(text::kCorruptGif);
    info = PictureInfo{layout.width, layout.height, 4};
    return ReadOutcome::Done();
}

ReadOutcome GifDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    gif::Layout layout;
    if (!gif::WalkFile(bytes, layout)) return ReadOutcome::Refuse(text::kCorruptGif);
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(layout.width, layout.height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    gif::Decoder decoder(bytes, layout);
    int32_t delayMs = 0;
    if (decoder.Next(rows, pitch, &delayMs) == gif::Step::NoMemory) return ReadOutcome::Declined();
    if (decoder.CutShort()) target.NoteDamage(text::kGifFrameCut);
    return ReadOutcome::Done();
}

}  // namespace

// A 12-bit LZW code stands for a string of at most 4096 pixels.
extern const Reader kGifReader = {"gif", gif::IsGif, GifInfo, GifDecode, 4096};

}  // namespace imagelib::decode
