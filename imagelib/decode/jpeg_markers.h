#pragma once
// The one place that knows a JPEG's markers: whether bytes are a JPEG, and one
// walk of them for its first frame and the table check that keeps stb_image's
// JPEG decoder safe.
#include <cstdint>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// The one rule for "these bytes are a JPEG": after any 0xFF fill bytes, the start
// of image (0xFF 0xD8). Every JPEG goes to the "jpeg" row of the reader table.
bool IsJpeg(Bytes head);

// The first frame header (SOF): sample precision and size; all 0 when the markers
// end before one.
struct JpegFrame {
    int precision = 0, width = 0, height = 0;
    int components = 0;  // 1 grey, 3 colour, 4 CMYK; 0 when the header ends first
    bool progressive = false;
    // A frame libjpeg reads as the walk does: baseline, extended or progressive
    // (SOF0-SOF2), its length that of its components, and at least one scan
    // header of the right length after it.
    bool plain = false;
    // Each component's sampling factors as stored (horizontal, vertical), the first four.
    int sampling[4][2] = {};
    // What a decoder keeping every coefficient (a progressive one) holds: 128 bytes
    // for each 8 × 8 block of every component, padded to whole MCUs.
    uint64_t coefficientBytes = 0;
};

// stb_image builds a Huffman table of any length into arrays of 256 codes and
// writes past them, and decodes a scan with tables the file never defined. Walks
// the markers as stb's reader does: `tablesFit` is false when a table (DHT) has
// more than 256 codes or a scan uses an undefined table; true for anything that is
// no JPEG. Both JPEG readers refuse such a file, so that both builds agree.
//
// Every scan of a progressive frame passes over all its coefficients, so a file
// that repeats a scan of a few bytes costs a whole picture's work a scan. The walk
// stops past kMostJpegScans scans; both readers refuse such a file too. Encoders
// write 10 scans for a colour picture in their standard progression (6 a component
// otherwise, 24 for CMYK), and scan optimisers a few dozen at most.
inline constexpr int kMostJpegScans = 100;

struct JpegMarkers {
    bool tablesFit = true;
    int scans = 0;  // counted up to kMostJpegScans + 1
    JpegFrame frame;
    bool endsEarly = false;  // the bytes end before the end-of-image marker

    bool Sound() const { return tablesFit && scans <= kMostJpegScans; }
};
JpegMarkers ReadJpegMarkers(Bytes bytes);

// ReadJpegMarkers(bytes).Sound().
bool JpegMarkersSound(Bytes bytes);

}  // namespace imagelib::decode
