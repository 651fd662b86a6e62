#pragma once
// A GIF file's blocks, one at a time: the logical screen, the extensions (graphic
// control, looping, comment) and the image descriptors. The walk and the decoder
// both step through a file with these, so they agree on what the file holds.
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode::gif {

enum Dispose : uint8_t { kKeep = 1, kToBackground = 2, kToPrevious = 3 };

struct Screen {
    int32_t width = 0, height = 0;
    Bytes table;          // the global colour table, 3 bytes an entry; empty when absent
    std::size_t end = 0;  // where the blocks start
};

struct Control {
    int32_t delayMs = 0;
    uint8_t dispose = 0;
    int32_t transparent = -1;  // the transparent index, or -1
};

struct Image {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    Bytes table;  // the local colour table; empty when absent
    int minCodeSize = 0;
};

enum class BlockKind { Control, Image, Loop, Comment, Other, End };

struct Block {
    BlockKind kind = BlockKind::End;
    Control control;    // Control
    Image image;        // Image: `at` is left at its LZW data's first sub-block
    int32_t loops = 0;  // Loop: 0 for ever
    Bytes comment;      // Comment: its sub-blocks, lengths included
};

bool IsGif(Bytes head);
// The logical screen; false when the file is shorter than the screen descriptor.
bool ReadScreen(Bytes file, Screen& screen);
// The block at `at`, moving `at` past it (past an image's descriptor and table
// only). End at the trailer, at a byte no block starts with, or at a cut.
Block NextBlock(Bytes file, std::size_t& at);
// Skips a chain of sub-blocks up to its terminator; false when the file ends first.
bool SkipSubBlocks(Bytes file, std::size_t& at);

// What a walk through the whole file finds.
struct Layout {
    int32_t width = 0, height = 0;  // the canvas
    int32_t loops = 1;              // no looping extension: played once
    bool marked = false;            // a looping extension: every image is a frame
    bool restoresPrevious = false;  // an image is disposed to the picture before it
    int64_t images = 0, frames = 0;
};
// The canvas is the logical screen; a screen of no width or height takes the
// first image's extent. False when the file holds no image or the canvas is empty.
bool WalkFile(Bytes file, Layout& layout);

}  // namespace imagelib::decode::gif
