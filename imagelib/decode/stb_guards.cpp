#include "imagelib/decode/stb_guards.h"

#include <cstring>

#include "imagelib/decode/byte_reader.h"

namespace imagelib::decode {
namespace {

bool StartsWith(Bytes bytes, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// Skips the header lines up to the empty one (stb takes a line that starts with a
// zero byte as empty too) and the resolution line after it.
bool SkipHdrHeader(ByteReader& in) {
    bool lineStart = false;  // the walk starts inside the first line
    for (int c = in.Get(); c >= 0; c = in.Get()) {
        if (lineStart && (c == '\n' || c == 0)) {
            while (c >= 0 && c != '\n') c = in.Get();               // the rest of the empty line
            for (c = in.Get(); c >= 0 && c != '\n';) c = in.Get();  // the resolution line
            return c == '\n';
        }
        lineStart = c == '\n';
    }
    return false;
}

// One run-length channel of a scanline; false when the data ends inside it.
// A run or dump that overshoots the line makes stb refuse the file: true.
bool HdrChannelComplete(ByteReader& in, int width) {
    for (int i = 0; i < width;) {
        int count = in.Get();
        if (count < 0) return false;
        if (count > 128) {
            count -= 128;
            if (in.Get() < 0) return false;
        } else {
            in.Skip(count);
        }
        if (count > width - i) return true;
        i += count;
    }
    return true;
}

bool WalkHdr(ByteReader& in, int width, int height) {
    if (in.Get() != '#' || in.Get() != '?') return true;
    if (width < 8 || width >= 32768 || !SkipHdrHeader(in)) return true;  // read flat
    for (int row = 0; row < height; ++row) {
        const int c1 = in.Get(), c2 = in.Get(), high = in.Get();
        if (high < 0) return false;
        if (c1 != 2 || c2 != 2 || (high & 0x80)) return true;  // the rest is read flat
        const int low = in.Get();
        if (low < 0) return false;
        if ((high << 8 | low) != width) return true;  // stb refuses it
        for (int channel = 0; channel < 4; ++channel)
            if (!HdrChannelComplete(in, width)) return false;
    }
    return true;
}

bool IsPnmSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// White space and "#" comments, as stb skips them; returns the next character.
int SkipPnmSpace(ByteReader& in, int c) {
    for (;;) {
        while (c >= 0 && IsPnmSpace(c)) c = in.Get();
        if (c != '#') return c;
        while (c >= 0 && c != '\n' && c != '\r') c = in.Get();
    }
}

bool WalkPnm(ByteReader& in) {
    if (in.Get() != 'P') return true;
    const int kind = in.Get();
    if (kind != '5' && kind != '6') return true;
    int c = in.Get();
    for (int number = 0; number < 3; ++number) {
        c = SkipPnmSpace(in, c);
        int64_t value = 0;
        for (; c >= '0' && c <= '9'; c = in.Get()) {
            value = value * 10 + (c - '0');
            if (value > 0x7FFFFFFF) return false;
        }
    }
    return true;
}

}  // namespace

bool PsdUnmatteGoesOutOfRange(Bytes head) {
    if (head.size() < 14 || !StartsWith(head, "8BPS")) return false;
    const int channels = head[12] << 8 | head[13];
    return channels >= 4 && channels <= 16;  // stb refuses more itself
}

bool PnmNumberOverflowsInt(Bytes bytes) {
    ByteReader in(bytes);
    return !WalkPnm(in);
}

bool PicHeaderClaimsMoreThan(Bytes bytes, int64_t maxPixels) {
    constexpr std::size_t kPicHeaderSize = 96;
    if (bytes.size() < kPicHeaderSize || !StartsWith(bytes, "\x53\x80\xF6\x34") ||
        std::memcmp(bytes.data() + 88, "PICT", 4) != 0)
        return false;
    const int width = bytes[92] << 8 | bytes[93], height = bytes[94] << 8 | bytes[95];
    return int64_t{width} * height > maxPixels;
}

bool HdrRunsEndEarly(Bytes bytes, int width, int height) {
    ByteReader in(bytes);
    return !WalkHdr(in, width, height);
}

bool IsBinaryPnm(Bytes head) {
    return head.size() >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6');
}

}  // namespace imagelib::decode
