/*
 * Reads the sample depth and the embedded colour profile's description out of a picture's bytes.
 * ReadHeaderDetails runs two independent lookups: Depth picks the header field for the format, and
 * ReadProfile finds the profile and has IccDescription decode its desc tag. The build flag chooses
 * between two ReadProfile versions, one relying on ReadColourSource, the other walking the
 * containers here. Missing or malformed data ends in a default depth or an empty description, not
 * in an error.
 */
#include "imagelib/decode/header_details.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/decode/metadata_walk.h"
#if IMAGELIB_WITH_LCMS2
#include "imagelib/decode/colour_profile.h"
#endif

namespace imagelib::decode {
namespace {

// Counted in bytes of UTF-8, not in characters.
constexpr std::size_t kMostDescription = 200;

// A null format matches no name, so the lookups fall through to their defaults.
bool Is(const char* format, const char* name) {
    return format != nullptr && std::strcmp(format, name) == 0;
}

// Writes one to three bytes, so the code must be below 0x10000. U+00E9, for example, becomes C3
// A9.
void AppendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | code >> 6);
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xE0 | code >> 12);
        text += char(0x80 | (code >> 6 & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
}

// Printable text only: control characters become spaces, the end trimmed.
std::string Tidy(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // text[end] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut
    // moves back, so a character straddling byte 200 is dropped whole.
    if (text.size() > kMostDescription) {
        std::size_t end = kMostDescription;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);  // not inside a character
    }
    return text;
}

std::string TextDescription(Bytes tag) {  // 'desc': count, ASCII with its 0
    // The type, four reserved bytes and the count take 12 bytes; the text follows. A count larger
    // than the tag is clamped to what is there.
    if (tag.size() < 12) return "";
    const std::size_t count = std::min<std::size_t>(Big32(&tag[8]), tag.size() - 12);
    std::string text(reinterpret_cast<const char*>(&tag[12]), count);
    text.resize(std::strlen(text.c_str()));
    // Bytes outside ASCII have no known encoding here; replacing them keeps the result valid
    // UTF-8.
    for (char& c : text)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return text;
}

std::string LocalizedDescription(Bytes tag) {  // 'mluc': the first record, UTF-16BE
    // 28 bytes cover the 16-byte head and one 12-byte record, whose length and offset fields are
    // at 20 and 24. The offset counts from the start of the tag.
    if (tag.size() < 28 || Big32(&tag[8]) < 1) return "";
    const std::size_t length = Big32(&tag[20]), offset = Big32(&tag[24]);
    // Subtracting after the first test avoids a sum of offset and length that could wrap.
    if (offset > tag.size() || length > tag.size() - offset) return "";
    std::string text;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        const uint32_t unit = Big16(&tag[offset + i]);
        if (unit == 0) break;
        // Surrogates are not paired up: each half becomes U+FFFD, so a character beyond the basic
        // plane shows as two replacement marks.
        AppendUtf8(text, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return text;
}

// The 8-byte signature, the chunk's length and type, and the width and height fill bytes 0 to 23,
// which puts the bit depth at 24.
int32_t PngDepth(Bytes bytes) {
    return bytes.size() >= 25 ? bytes[24] : 8;
}

int32_t JpegDepth(Bytes bytes) {
    int32_t depth = 8;
    // C0 to CF are frame headers except C4, C8 and CC. A frame header's first payload byte is the
    // sample precision, and the walk stops at the first one.
    WalkJpegSegments(bytes, [&](uint8_t marker, Bytes payload) {
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !payload.empty()) depth = payload[0];
        return !frame;
    });
    return depth;
}

// P2/P3/P5/P6 maximum value above 255: 16 bits; P1/P4: 1.
int32_t PnmDepth(Bytes bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P') return 8;
    if (bytes[1] == '1' || bytes[1] == '4') return 1;
    int numbers = 0;
    long value = 0;
    bool inNumber = false, comment = false;
    // The maximum value is the third number after the magic: "P6 640 480 65535" followed by a
    // newline gives 16. A number counts only once a non-digit ends it.
    for (std::size_t i = 2; i < bytes.size() && i < 1024; ++i) {
        const char c = char(bytes[i]);
        if (comment) {
            comment = c != '\n';
            continue;
        }
        // No continue here: a '#' directly after a digit must still end that number below.
        if (c == '#') comment = true;
        if (c >= '0' && c <= '9') {
            value = inNumber ? value * 10 + (c - '0') : c - '0';
            inNumber = true;
            // Also keeps value small enough that the next multiplication cannot overflow.
            if (value > 65535) return 8;
        } else if (inNumber) {
            inNumber = false;
            if (++numbers == 3) return value > 255 ? 16 : 8;
        }
    }
    return 8;
}

}  // namespace

// The tag count follows the 128-byte header, then come 12-byte entries of signature, offset and
// size; entry 2 starts at 132 + 24 = 156.
std::string IccDescription(Bytes profile) {
    if (profile.size() < 132) return "";
    const std::size_t count = Big32(&profile[128]);
    // The count comes from the file, so the profile's size bounds the loop as well.
    for (std::size_t i = 0; i < count && 132 + i * 12 + 12 <= profile.size(); ++i) {
        const uint8_t* entry = &profile[132 + i * 12];
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const std::size_t offset = Big32(entry + 4), size = Big32(entry + 8);
        if (offset > profile.size() || size > profile.size() - offset || size < 8) return "";
        const Bytes tag = profile.subspan(offset, size);
        if (StartsWith(tag, "desc", 4)) return Tidy(TextDescription(tag));
        if (StartsWith(tag, "mluc", 4)) return Tidy(LocalizedDescription(tag));
        return "";
    }
    return "";
}

namespace {

int32_t Depth(Bytes bytes, const char* format) {
    if (Is(format, "png")) return PngDepth(bytes);
    if (Is(format, "jpeg")) return JpegDepth(bytes);
    if (Is(format, "psd") && bytes.size() >= 24) return int32_t(Big16(&bytes[22]));
    if (Is(format, "pnm")) return PnmDepth(bytes);
    if (Is(format, "hdr")) return 32;
    return 8;
}

#if IMAGELIB_WITH_LCMS2
// The profile where the sRGB conversion finds it (every container, PNG's inflated).
void ReadProfile(Bytes bytes, const char*, HeaderDetails& details) {
    const ColourSource source = ReadColourSource(bytes);
    // When memory ran out the profile is still reported as present, only without a description.
    details.hasProfile = source.kind == ColourSource::Kind::Icc || source.outOfMemory;
    if (source.kind == ColourSource::Kind::Icc) details.profile = IccDescription(source.icc);
}
#else
// The APP2 "ICC_PROFILE" segments in sequence order.
std::vector<uint8_t> JpegProfile(Bytes bytes) {
    std::vector<std::vector<uint8_t> > parts;
    WalkJpegSegments(bytes, [&](uint8_t marker, Bytes payload) {
        if (marker != 0xE2 || !StartsWith(payload, "ICC_PROFILE\0", 12) || payload.size() < 14)
            return true;
        // Sequence numbers start at 1, and the payload starts after the 12-byte identifier, this
        // number and the total.
        const std::size_t sequence = payload[12];
        if (sequence < 1) return true;
        // Segments may come in any order: number 3 arriving first makes room for three parts. A
        // part that never arrives stays empty and adds nothing, and a repeated number replaces the
        // earlier part.
        if (parts.size() < sequence) parts.resize(sequence);
        parts[sequence - 1].assign(payload.begin() + 14, payload.end());
        return true;
    });
    std::vector<uint8_t> profile;
    for (const std::vector<uint8_t>& part : parts)
        profile.insert(profile.end(), part.begin(), part.end());
    return profile;
}

std::vector<uint8_t> WebpProfile(Bytes bytes) {
    std::vector<uint8_t> profile;
    WalkRiffChunks(bytes, [&](Bytes fourcc, Bytes data) {
        if (!IsType(fourcc, "ICCP")) return true;
        profile.assign(data.begin(), data.end());
        return false;
    });
    return profile;
}

// meta > iprp > ipco > colr of type prof or rICC.
std::vector<uint8_t> IsoProfile(Bytes bytes) {
    std::vector<uint8_t> profile;
    // Descends into the first child box of the given type only, handing its body to next.
    const auto inside = [&](Bytes body, const char* type, auto&& next) {
        WalkIsoBoxes(body, [&](Bytes fourcc, Bytes child) {
            if (!IsType(fourcc, type)) return true;
            next(child);
            return false;
        });
    };
    inside(bytes, "meta", [&](Bytes meta) {
        // A meta box carries four bytes of version and flags before its children.
        if (meta.size() < 4) return;
        inside(meta.subspan(4), "iprp", [&](Bytes iprp) {
            inside(iprp, "ipco", [&](Bytes ipco) {
                WalkIsoBoxes(ipco, [&](Bytes fourcc, Bytes colr) {
                    // The first four bytes name the colour type. A colr box of another type is
                    // passed over, as a later one may hold the profile.
                    if (!IsType(fourcc, "colr") || colr.size() < 4) return true;
                    if (!StartsWith(colr, "prof", 4) && !StartsWith(colr, "rICC", 4)) return true;
                    profile.assign(colr.begin() + 4, colr.end());
                    return false;
                });
            });
        });
    });
    return profile;
}

// The iCCP chunk's profile name, before its 0.
std::string PngProfileName(Bytes bytes, bool& found) {
    std::string name;
    WalkPngChunks(bytes, [&](uint32_t type, Bytes data) {
        if (type == 0x49444154u) return false;  // IDAT: no iCCP after it
        if (type != 0x69434350u) return true;   // iCCP
        // Set apart from the name, so a chunk with an empty name still counts as a profile.
        found = true;
        name.assign(reinterpret_cast<const char*>(data.data()), data.size());
        name.resize(std::strlen(name.c_str()));
        return false;
    });
    return name;
}

// Builds without the colour conversion: the profile found here, PNG's by its name.
void ReadProfile(Bytes bytes, const char* format, HeaderDetails& details) {
    if (Is(format, "png")) {
        details.profile = Tidy(PngProfileName(bytes, details.hasProfile));
        return;
    }
    const std::vector<uint8_t> profile = Is(format, "jpeg")   ? JpegProfile(bytes)
                                         : Is(format, "webp") ? WebpProfile(bytes)
                                         : Is(format, "avif") || Is(format, "heif")
                                             ? IsoProfile(bytes)
                                             : std::vector<uint8_t>{};
    // Other formats arrive with an empty vector, which reads as no profile and yields an empty
    // description.
    details.hasProfile = !profile.empty();
    details.profile = IccDescription(profile);
}
#endif

}  // namespace

HeaderDetails ReadHeaderDetails(Bytes bytes, const char* format) {
    HeaderDetails details;
    details.depth = Depth(bytes, format);
    ReadProfile(bytes, format, details);
    return details;
}

}  // namespace imagelib::decode
