// GIF89a's blocks. Where the format is silent, what browsers do: the looping
// extension is honoured whatever the header's version, an unknown block ends the
// file, and a cut block ends it where the cut is.
#include "imagelib/decode/gif_blocks.h"

#include <algorithm>
#include <cstring>

namespace imagelib::decode::gif {
namespace {

int32_t Little16(const uint8_t* at) {
    return int32_t(at[0]) | int32_t(at[1]) << 8;
}

Block Kind(BlockKind kind) {
    Block block;
    block.kind = kind;
    return block;
}

// The low three bits n stand for 2^(n+1) entries of 3 bytes: 0x80 gives 3 << 1 = 6 bytes, 0x87
// gives 3 << 8 = 768.
std::size_t TableBytes(uint8_t flags) {
    return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
}

// The table of `bytes` at `at`, cut to what the file holds.
Bytes TableAt(Bytes file, std::size_t at, std::size_t bytes) {
    if (at >= file.size()) return {};
    // Dividing and multiplying by 3 drops a partial entry: with 10 bytes left, at most 9 are
    // returned.
    return file.subspan(at, std::min(bytes, file.size() - at) / 3 * 3);
}

Block GraphicControl(Bytes file, std::size_t at) {
    Block block = Kind(BlockKind::Control);
    // `at` is the sub-block's length byte. A block too short for its four data bytes still yields
    // a Control with default fields, and so replaces an earlier control.
    if (at + 5 > file.size() || file[at] < 4) return block;
    const uint8_t flags = file[at + 1];
    block.control.dispose = uint8_t((flags >> 2) & 7);
    block.control.delayMs = Little16(&file[at + 2]) * 10;
    if (flags & 1) block.control.transparent = file[at + 4];
    return block;
}

// NETSCAPE2.0 and ANIMEXTS1.0 hold the loop count in their first sub-block.
Block Application(Bytes file, std::size_t at) {
    Block block = Kind(BlockKind::Other);
    if (at + 12 > file.size() || file[at] != 11) return block;
    const uint8_t* name = &file[at + 1];
    if (std::memcmp(name, "NETSCAPE2.0", 11) != 0 && std::memcmp(name, "ANIMEXTS1.0", 11) != 0)
        return block;
    // The kind is set before the count is read, so a missing or short count leaves `loops` at 0,
    // which means for ever.
    block.kind = BlockKind::Loop;
    at += 12;
    if (at + 4 <= file.size() && file[at] >= 3 && file[at + 1] == 1)
        block.loops = Little16(&file[at + 2]);
    return block;
}

Block Extension(Bytes file, std::size_t& at) {
    if (at >= file.size()) return {};
    const uint8_t label = file[at++];
    const std::size_t data = at;
    // Skipping first moves `at` past the whole extension whatever its label, so the parsers below
    // work from `data`, the first length byte. A chain cut by the file's end gives End.
    if (!SkipSubBlocks(file, at)) return {};
    switch (label) {
        case 0xF9: return GraphicControl(file, data);
        case 0xFF: return Application(file, data);
        case 0xFE: {
            Block block = Kind(BlockKind::Comment);
            block.comment = file.subspan(data, at - data);
            return block;
        }
        default: return Kind(BlockKind::Other);
    }
}

Block ImageDescriptor(Bytes file, std::size_t& at) {
    // NextBlock checked `at` before stepping over the introducer, so `at` is at most the size and
    // the subtraction cannot wrap. The ten bytes are the 9-byte descriptor and the code size.
    if (file.size() - at < 10) return {};
    Block block = Kind(BlockKind::Image);
    Image& image = block.image;
    image.left = Little16(&file[at]);
    image.top = Little16(&file[at + 2]);
    image.width = Little16(&file[at + 4]);
    image.height = Little16(&file[at + 6]);
    const uint8_t flags = file[at + 8];
    image.interlaced = (flags & 0x40) != 0;
    const std::size_t tableBytes = TableBytes(flags);
    image.table = TableAt(file, at + 9, tableBytes);
    // The full declared table is stepped over even where TableAt returned less, so a cut table
    // lands at or past the end and gives End.
    at += 9 + tableBytes;
    if (at >= file.size()) return {};
    image.minCodeSize = file[at++];
    // Codes of at most 12 bits: a larger start has no decoding, and ends the file.
    if (image.minCodeSize < 1 || image.minCodeSize > 11) return {};
    return block;
}

}  // namespace

bool IsGif(Bytes head) {
    return head.size() >= 4 && std::memcmp(head.data(), "GIF8", 4) == 0;
}

bool ReadScreen(Bytes file, Screen& screen) {
    if (file.size() < 13) return false;
    screen.width = Little16(&file[6]);
    screen.height = Little16(&file[8]);
    const std::size_t tableBytes = TableBytes(file[10]);
    screen.table = TableAt(file, 13, tableBytes);
    screen.end = std::min(file.size(), 13 + tableBytes);
    return true;
}

bool SkipSubBlocks(Bytes file, std::size_t& at) {
    while (at < file.size()) {
        const std::size_t length = file[at++];
        if (length == 0) return true;
        // A sub-block longer than the rest moves `at` exactly to the end, so the loop stops and
        // the cut is reported.
        at += std::min(length, file.size() - at);
    }
    return false;
}

Block NextBlock(Bytes file, std::size_t& at) {
    if (at >= file.size()) return {};
    switch (file[at++]) {
        case 0x21: return Extension(file, at);
        case 0x2C: return ImageDescriptor(file, at);
        default: at = file.size(); return {};  // the trailer, or no block at all
    }
}

// Counts frames by the rule Decoder::Next draws by: with a looping extension every image is one,
// without it images of no delay are merged into the next delayed one. Delays of 0, 50 and 0 ms
// give 3 frames when marked, else 2: the first two images together, then the trailing one.
bool WalkFile(Bytes file, Layout& layout) {
    Screen screen;
    if (!ReadScreen(file, screen)) return false;
    layout.width = screen.width;
    layout.height = screen.height;
    int64_t delayed = 0;    // images shown for a while: each ends a picture
    bool trailing = false;  // images after the last of them
    int32_t delayMs = 0;
    bool loopSeen = false;
    std::size_t at = screen.end;
    for (Block block = NextBlock(file, at); block.kind != BlockKind::End;
         block = NextBlock(file, at)) {
        if (block.kind == BlockKind::Control) {
            delayMs = block.control.delayMs;
            layout.restoresPrevious |= block.control.dispose == kToPrevious;
        }
        if (block.kind == BlockKind::Loop && !loopSeen) {
            loopSeen = layout.marked = true;
            layout.loops = block.loops;
        }
        if (block.kind != BlockKind::Image) continue;
        const Image& image = block.image;
        if (layout.images++ == 0 && (layout.width == 0 || layout.height == 0)) {
            layout.width = std::min(image.left + image.width, 65535);
            layout.height = std::min(image.top + image.height, 65535);
        }
        if (delayMs > 0) ++delayed;
        trailing = delayMs == 0;
        delayMs = 0;
        // The image is counted by now, so one whose data is cut still adds to the frames.
        if (!SkipSubBlocks(file, at)) break;
    }
    layout.frames = layout.marked ? layout.images : delayed + (trailing ? 1 : 0);
    return layout.images > 0 && layout.width > 0 && layout.height > 0;
}

}  // namespace imagelib::decode::gif
