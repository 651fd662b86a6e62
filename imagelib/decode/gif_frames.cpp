// Animated GIF through stb_image's decoder, which composites every frame as its
// disposal says. Before it is asked, the file's blocks are walked to count the
// frames (and find the loop count), so that frames × canvas is held to the
// picture limit before anything is allocated.
#include <cstring>

#include "imagelib/core/pixel_convert.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/frame_limits.h"
#include "imagelib/decode/stb_gif_frames.h"

namespace imagelib::decode {
namespace {

struct GifBlocks {
    bool complete = false;  // every block could be walked up to the trailer or the end
    int64_t images = 0;
    int32_t loops = 1;  // no looping extension: played once
    int32_t width = 0, height = 0;
};

uint32_t Little16(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

// Skips a chain of data sub-blocks; false when it runs past the end.
bool SkipSubBlocks(Bytes bytes, std::size_t& at) {
    while (at < bytes.size()) {
        const std::size_t length = bytes[at++];
        if (length == 0) return true;
        at += length;
    }
    return false;
}

std::size_t ColourTableBytes(uint8_t flags) {
    return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
}

// The application extension "NETSCAPE2.0" holds the loop count: 0 for ever.
void ReadLoopExtension(Bytes bytes, std::size_t at, GifBlocks& blocks) {
    if (at + 16 > bytes.size() || bytes[at] != 11) return;
    if (std::memcmp(&bytes[at + 1], "NETSCAPE2.0", 11) != 0) return;
    if (bytes[at + 12] >= 3 && bytes[at + 13] == 1)
        blocks.loops = int32_t(Little16(&bytes[at + 14]));
}

GifBlocks WalkBlocks(Bytes bytes) {
    GifBlocks blocks;
    if (bytes.size() < 13) return blocks;
    blocks.width = int32_t(Little16(&bytes[6]));
    blocks.height = int32_t(Little16(&bytes[8]));
    std::size_t at = 13 + ColourTableBytes(bytes[10]);
    while (at < bytes.size()) {
        const uint8_t introducer = bytes[at++];
        if (introducer == 0x3B) break;
        if (introducer == 0x21 && at < bytes.size()) {
            if (bytes[at] == 0xFF) ReadLoopExtension(bytes, at + 1, blocks);
            ++at;
        } else if (introducer == 0x2C && at + 10 <= bytes.size()) {
            ++blocks.images;
            at += 9 + ColourTableBytes(bytes[at + 8]) + 1;  // descriptor, table, LZW size
        } else {
            return blocks;
        }
        if (!SkipSubBlocks(bytes, at)) break;
    }
    blocks.complete = true;
    return blocks;
}

bool IsGif(Bytes bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                                 std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

bool IsAnimatedGif(Bytes bytes) {
    return IsGif(bytes) && WalkBlocks(bytes).images > 1;
}

bool AddFrame(void* context, const uint8_t* rgba, int width, int height, int delayMs) {
    FrameSink& sink = *static_cast<FrameSink*>(context);
    int32_t pitch = 0;
    uint8_t* rows = sink.AddFrame(width, height, delayMs, &pitch);
    if (rows == nullptr) return false;
    CopyRGBAToBGRA(rows, rgba, pitch, width * 4, width, height);
    return true;
}

// The frames and stb's working canvases (the canvas, its background and the two
// frames before, 4 bytes a pixel, and a byte a pixel of history) together within
// the working memory a load may have.
bool WorkingMemoryFits(const GifBlocks& blocks) {
    const uint64_t pixels = uint64_t(blocks.width) * uint64_t(blocks.height);
    return pixels * (4 * uint64_t(blocks.images) + 17) <= kMostWorkingBytes;
}

ReadOutcome GifFrames(Bytes bytes, FrameSink& sink) {
    const GifBlocks blocks = WalkBlocks(bytes);
    if (!FramesFit(blocks.images, blocks.width, blocks.height) || !WorkingMemoryFits(blocks))
        return ReadOutcome::Refuse(kTooManyFramePixels);
    sink.SetLoopCount(blocks.loops);
    const GifFramesResult result =
        ForEachStbGifFrame(bytes.data(), int(bytes.size()), AddFrame, &sink);
    switch (result.status) {
        case GifFramesStatus::Done: return ReadOutcome::Done();
        case GifFramesStatus::Declined: return ReadOutcome::Declined();
        case GifFramesStatus::Refused: break;
    }
    return ReadOutcome::Refuse(result.text);
}

}  // namespace

extern const AnimationReader kGifAnimationReader{"gif", IsAnimatedGif, GifFrames};

}  // namespace imagelib::decode
