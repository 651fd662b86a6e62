#include "imagelib/decode/jpeg_markers.h"

#include <algorithm>

#include "imagelib/decode/byte_reader.h"
#include "imagelib/decode/work_meter.h"

namespace imagelib::decode {
namespace {

constexpr int kEnd = -1;
constexpr int kNoMarker = -2;

// stb's marker read: a byte other than 0xFF is no marker; a run of 0xFF is one.
int ReadMarker(ByteReader& in) {
    int x = in.Get();
    if (x != 0xFF) return x < 0 ? kEnd : kNoMarker;
    while (x == 0xFF) x = in.Get();
    return x < 0 ? kEnd : x;
}

int ReadLength(ByteReader& in) {
    const int high = in.Get(), low = in.Get();
    return low < 0 ? -1 : high << 8 | low;
}

void SkipSegment(ByteReader& in) {
    const int length = ReadLength(in);
    if (length > 2) in.Skip(length - 2);
}

// A frame header after its marker: length, precision, height, width, components.
// `*lengthFits`: its length is that of its components.
JpegFrame ReadFrame(ByteReader& in, bool* lengthFits) {
    const int length = ReadLength(in);
    JpegFrame frame;
    frame.precision = in.Get();
    frame.height = ReadLength(in);
    frame.width = ReadLength(in);
    frame.components = length > 7 ? std::max(0, in.Get()) : 0;
    // The components' own parameters: identifier, sampling factors, table.
    int sampling[4][2] = {}, most[2] = {1, 1}, read = 0;
    for (int left = length - 8; left >= 3; left -= 3, ++read) {
        in.Get();
        const int factors = in.Get();
        in.Get();
        if (read < 4 && factors > 0) {
            frame.sampling[read][0] = factors >> 4, frame.sampling[read][1] = factors & 15;
            sampling[read][0] = std::max(1, factors >> 4),
            sampling[read][1] = std::max(1, factors & 15);
            most[0] = std::max(most[0], sampling[read][0]),
            most[1] = std::max(most[1], sampling[read][1]);
        }
    }
    if (frame.precision < 0) return {};
    *lengthFits = length == 8 + 3 * frame.components;
    if (frame.width < 0 || frame.height < 0) frame.width = frame.height = 0;
    const uint64_t mcusAcross = (uint64_t(frame.width) + 8 * most[0] - 1) / (8 * most[0]);
    const uint64_t mcusDown = (uint64_t(frame.height) + 8 * most[1] - 1) / (8 * most[1]);
    for (const auto& factors : sampling)
        frame.coefficientBytes += mcusAcross * factors[0] * mcusDown * factors[1] * 128;
    return frame;
}

// Which Huffman tables a file has defined: bits 0-3 the DC tables, 4-7 the AC ones.
using TableSet = unsigned;
TableSet TableBit(int kind) {
    return 1u << ((kind >> 4) * 4 + (kind & 15));
}

// One DHT segment, table by table as stb reads it (it ignores the segment length
// for that): false as soon as a table has more than 256 codes.
bool HuffmanSegmentFits(ByteReader& in, TableSet* defined) {
    int left = ReadLength(in) - 2;
    while (left > 0) {
        const int kind = in.Get();
        if (kind < 0 || kind >> 4 > 1 || (kind & 15) > 3) return true;  // stb stops here
        int codes = 0;
        for (int i = 0; i < 16; ++i) {
            const int count = in.Get();
            codes += count < 0 ? 0 : count;
        }
        if (codes > 256) return false;
        in.Skip(codes);
        left -= 17 + codes;
        *defined |= TableBit(kind);
    }
    return true;
}

// A scan header: false when the scan decodes with a table never defined (stb's
// tables are not cleared, so it would read whatever the heap held). A baseline scan
// uses each component's DC and AC table; a progressive one its DC table in a first
// DC scan, its AC table in an AC scan, none in a DC refinement. `*wellFormed`
// tells whether its length fits its count of components.
bool ScanTablesDefined(ByteReader& in, bool progressive, TableSet defined, bool* wellFormed) {
    const int length = ReadLength(in);
    const int count = in.Get();
    *wellFormed = count >= 1 && count <= 4 && length == 6 + 2 * count;
    if (!*wellFormed) return true;  // stb refuses it
    int tables[4] = {};
    for (int i = 0; i < count; ++i) {
        in.Get();
        tables[i] = in.Get();
    }
    const int spectralStart = in.Get();
    in.Get();
    const int approximation = in.Get();
    if (approximation < 0) return true;
    const bool usesDc = !progressive || (spectralStart == 0 && approximation >> 4 == 0);
    const bool usesAc = !progressive || spectralStart != 0;
    for (int i = 0; i < count; ++i) {
        if (usesDc && !(defined & TableBit(tables[i] >> 4 & 15))) return false;
        if (usesAc && !(defined & TableBit(0x10 | (tables[i] & 15)))) return false;
    }
    return true;
}

// The frames stb reads (baseline, extended, progressive) and the others a JPEG
// may start (lossless, arithmetic), whose precision decides the refusal text.
bool IsStbFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xC2;
}
bool IsOtherFrame(int marker) {
    return marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool IsRestart(int marker) {
    return marker >= 0xD0 && marker <= 0xD7;
}

// Skips entropy-coded data (stuffed 0xFF 0x00 and restart markers included) and
// returns the marker that ends it.
int SkipEntropyData(ByteReader& in) {
    for (;;) {
        in.SkipToUnstuffedFF();
        int x = in.Get();
        if (x < 0) return kEnd;
        while (x == 0xFF) x = in.Get();
        if (x < 0) return kEnd;
        if (x != 0 && !IsRestart(x)) return x;
    }
}

// The markers as stb reads them: before the frame header it skips bytes between
// segments; after it, scans and their entropy-coded data, tables and the end
// marker. Any marker stb refuses ends the walk, as it ends stb's reading.
JpegMarkers WalkJpeg(Bytes bytes) {
    ByteReader in(bytes);
    JpegMarkers walk;
    if (ReadMarker(in) != 0xD8) return walk;
    bool inFrame = false, progressive = false, frameFits = false;
    TableSet defined = 0;
    int marker = ReadMarker(in);
    for (;;) {
        while (!inFrame && marker == kNoMarker) marker = ReadMarker(in);
        if (marker == kEnd || marker == 0xD9) {
            walk.endsEarly = marker == kEnd;
            return walk;
        }
        if (marker == 0xC4) {
            if (!HuffmanSegmentFits(in, &defined)) return {false, walk.scans, walk.frame, false};
        } else if (IsStbFrame(marker) || (IsOtherFrame(marker) && !inFrame)) {
            if (inFrame) return walk;
            walk.frame = ReadFrame(in, &frameFits);
            walk.frame.progressive = marker == 0xC2;
            if (!IsStbFrame(marker)) return walk;  // stb reads no further
            inFrame = true;
            progressive = marker == 0xC2;
        } else if (marker == 0xDA && inFrame) {
            bool wellFormed = false;
            if (!ScanTablesDefined(in, progressive, defined, &wellFormed))
                return {false, walk.scans, walk.frame, false};
            if (walk.scans == 0) walk.frame.plain = frameFits && wellFormed;
            CountWork(1);
            if (++walk.scans > kMostJpegScans) return walk;
            marker = SkipEntropyData(in);
            continue;
        } else if (marker == 0xDB || marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF) ||
                   marker == 0xFE || (marker == 0xDC && inFrame)) {
            SkipSegment(in);
        } else {
            return walk;
        }
        marker = ReadMarker(in);
    }
}

}  // namespace

bool IsJpeg(Bytes head) {
    std::size_t at = 0;
    if (head.empty() || head[0] != 0xFF) return false;
    while (at < head.size() && head[at] == 0xFF) ++at;
    return at < head.size() && head[at] == 0xD8;
}

JpegMarkers ReadJpegMarkers(Bytes bytes) {
    return WalkJpeg(bytes);
}

bool JpegMarkersSound(Bytes bytes) {
    return WalkJpeg(bytes).Sound();
}

}  // namespace imagelib::decode
