// XPM through libXpm: the picture's text parsed by the library, its colours
// ("#" hex, the common names, "None" as transparent) resolved here.
#include <X11/xpm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/library_support.h"
#include "imagelib/decode/picture_limits.h"

namespace imagelib::decode {
namespace {

constexpr std::string_view kSignature = "/* XPM */";

bool MatchesXpm(Bytes head) {
    return head.size() >= kSignature.size() &&
           std::memcmp(head.data(), kSignature.data(), kSignature.size()) == 0;
}

// ---------------------------------------------------------------- the header

// The text between the quotes of the next string from `at`, or none. Comments
// between strings are skipped, as libXpm skips them.
std::string_view QuotedString(std::string_view text, std::size_t& at) {
    std::size_t open = at;
    for (;;) {
        open = text.find_first_of("\"/", open);
        if (open == std::string_view::npos) return {};
        if (text[open] == '"') break;
        if (text.compare(open, 2, "/*") != 0) {
            ++open;
            continue;
        }
        open = text.find("*/", open + 2);
        if (open == std::string_view::npos) return {};
        open += 2;
    }
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    at = close + 1;
    return text.substr(open + 1, close - open - 1);
}

bool NextNumber(std::string_view& text, uint64_t& number) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    number = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[at] - '0'),
                                    uint64_t{1} << 31);
    text.remove_prefix(at);
    return true;
}

// The values string as libXpm is given it: four numbers of at most ten digits
// (they are read up to 2^31), three spaces and the terminating zero.
constexpr std::size_t kLongestValues = 4 * 11;

struct Header {
    uint64_t width = 0, height = 0, colours = 0, charsPerPixel = 0;
    bool transparent = false;  // a colour is "None"
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// True when the colour line (after its pixel characters) names "None".
bool NamesNone(std::string_view line) {
    for (std::size_t at = 0; at < line.size();) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        std::size_t end = at;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        if (end > at && EqualsNoCase(line.substr(at, end - at), "None")) return true;
        at = end;
    }
    return false;
}

// True when libXpm reads the colour line (after its pixel characters) as this
// reader does: ASCII words of a sane length, and no key (c, m, g4, g, s) opened
// twice. libXpm takes the word after a key as its value, whatever it says, keeps
// the last value of a repeated key and leaks the one before.
bool ColourLineIsSound(std::string_view line) {
    constexpr std::string_view kKeys[] = {"c", "m", "g4", "g", "s"};
    constexpr std::size_t kLongestWord = 1024;  // libXpm splits words at 8 KiB
    bool opened[std::size(kKeys)] = {};
    bool lastWasKey = false;
    for (std::size_t at = 0; at < line.size();) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        std::size_t end = at;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) {
            if (static_cast<unsigned char>(line[end]) >= 0x80) return false;
            ++end;
        }
        const std::string_view word = line.substr(at, end - at);
        if (word.size() > kLongestWord) return false;
        const auto* key =
            lastWasKey ? std::end(kKeys) : std::find(std::begin(kKeys), std::end(kKeys), word);
        lastWasKey = !word.empty() && key != std::end(kKeys);
        if (lastWasKey) {
            bool& seen = opened[key - std::begin(kKeys)];
            if (seen) return false;
            seen = true;
        }
        at = end;
    }
    return true;
}

// Walks the picture's strings as this reader reads them: the values string (the
// first after the "{"), the colour lines and, with `rows`, the pixel rows; hands
// each to `emit` as libXpm is to read it. False when the text is not a sound XPM.
template <typename Emit>
bool WalkPicture(Bytes bytes, Header& header, bool rows, Emit&& emit) {
    if (!MatchesXpm(bytes)) return false;
    // libXpm reads the text up to a zero byte: what lies behind it is not what it sees.
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t at = text.find('{');
    if (at == std::string_view::npos) return false;
    std::string_view values = QuotedString(text, at);
    if (!NextNumber(values, header.width) || !NextNumber(values, header.height) ||
        !NextNumber(values, header.colours) || !NextNumber(values, header.charsPerPixel))
        return false;
    if (header.width == 0 || header.height == 0 || header.colours == 0 || header.charsPerPixel == 0)
        return false;
    // Every colour takes a line and every pixel its characters: a header claiming
    // more than the text holds is refused here.
    const uint64_t rowChars = header.width * header.charsPerPixel;  // each below 2^31
    if (header.colours > bytes.size() || rowChars > bytes.size() ||
        header.height > bytes.size() / rowChars)
        return false;
    // The four numbers alone: no hot spot, no extensions for libXpm to parse.
    char numbers[kLongestValues];
    const int length = std::snprintf(numbers, sizeof numbers, "%u %u %u %u", unsigned(header.width),
                                     unsigned(header.height), unsigned(header.colours),
                                     unsigned(header.charsPerPixel));
    emit(std::string_view(numbers, static_cast<std::size_t>(length)));
    for (uint64_t colour = 0; colour < header.colours; ++colour) {
        const std::string_view line = QuotedString(text, at);
        if (line.size() < header.charsPerPixel ||
            !ColourLineIsSound(line.substr(header.charsPerPixel)))
            return false;
        header.transparent |= NamesNone(line.substr(header.charsPerPixel));
        emit(line);
    }
    for (uint64_t row = 0; rows && row < header.height; ++row) {
        // libXpm reads a row's characters without looking for its end.
        const std::string_view line = QuotedString(text, at);
        if (line.size() < rowChars) return false;
        emit(line.substr(0, rowChars));
    }
    return true;
}

bool ReadHeader(Bytes bytes, Header& header) {
    return WalkPicture(bytes, header, false, [](std::string_view) {});
}

ReadOutcome XpmInfo(Bytes bytes, PictureInfo& info) {
    Header header;
    if (!ReadHeader(bytes, header)) return ReadOutcome::Refuse(text::kCorruptXpm);
    if (header.width > INT32_MAX || header.height > INT32_MAX)
        return ReadOutcome::Refuse(text::kXpmTooLarge);
    info = {static_cast<int32_t>(header.width), static_cast<int32_t>(header.height),
            header.transparent ? 4 : 3};
    return ReadOutcome::Done();
}

// ---------------------------------------------------------------- colours

struct NamedColour {
    std::string_view name;
    uint32_t rgb;
};

// The names pictures use most, with their X11 values.
constexpr NamedColour kNamedColours[] = {
    {"black", 0x000000},     {"white", 0xFFFFFF},    {"red", 0xFF0000},
    {"green", 0x00FF00},     {"blue", 0x0000FF},     {"yellow", 0xFFFF00},
    {"cyan", 0x00FFFF},      {"magenta", 0xFF00FF},  {"gray", 0xBEBEBE},
    {"grey", 0xBEBEBE},      {"orange", 0xFFA500},   {"purple", 0xA020F0},
    {"brown", 0xA52A2A},     {"pink", 0xFFC0CB},     {"navy", 0x000080},
    {"darkgray", 0xA9A9A9},  {"darkgrey", 0xA9A9A9}, {"lightgray", 0xD3D3D3},
    {"lightgrey", 0xD3D3D3},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "#RGB", "#RRGGBB", "#RRRGGGBBB" or "#RRRRGGGGBBBB": each channel's leading byte.
bool ParseHex(std::string_view digits, uint32_t& rgb) {
    if (digits.empty() || digits.size() % 3 != 0 || digits.size() > 12) return false;
    const std::size_t per = digits.size() / 3;
    rgb = 0;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < per; ++i) {
            const int digit = HexDigit(digits[channel * per + i]);
            if (digit < 0) return false;
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        // Scaled to 8 bits: one digit repeats (F → FF), more keep their top byte.
        const uint32_t byte = per == 1 ? value * 17 : value >> (4 * (per - 2));
        rgb = rgb << 8 | byte;
    }
    return true;
}

// B, G, R, A of a colour's text: transparent for "None"; an unknown name is black.
uint32_t ResolveColour(const char* text) {
    if (text == nullptr) return 0xFF000000u;
    const std::string_view colour(text);
    if (EqualsNoCase(colour, "None")) return 0;
    uint32_t rgb = 0;
    if (!colour.empty() && colour[0] == '#' && ParseHex(colour.substr(1), rgb))
        return 0xFF000000u | rgb;
    for (const NamedColour& named : kNamedColours)
        if (EqualsNoCase(colour, named.name)) return 0xFF000000u | named.rgb;
    return 0xFF000000u;
}

// The colour text a viewer shows: the colour visual's, else the grey or mono one.
const char* ShownColour(const XpmColor& colour) {
    for (const char* text : {colour.c_color, colour.g_color, colour.g4_color, colour.m_color})
        if (text != nullptr) return text;
    return nullptr;
}

// ---------------------------------------------------------------- decoding

// The text libXpm is given: the strings this reader checked and nothing else.
// libXpm's own walk of a damaged text can differ from this one (another start,
// other string ends), and would then parse values and colour lines nobody
// checked. Null when the rows are unsound or memory ran out (`sound` tells).
using Text = std::unique_ptr<char, library::FreeWith<Release>>;

Text CheckedText(Bytes bytes, const Header& header, bool& sound) {
    constexpr std::string_view kStart = "/* XPM */\nstatic char *picture[] = {\n";
    constexpr std::string_view kEnd = "};\n";
    constexpr std::size_t kValues = kLongestValues + 4;  // with quotes, comma, line end
    // Every other string is a piece of the input between two quotes of its own,
    // and gains a comma and a line end.
    const std::size_t room = kStart.size() + kValues + bytes.size() +
                             2 * std::size_t(header.colours + header.height) + kEnd.size() + 1;
    Text text(static_cast<char*>(Allocate(room)));
    sound = true;
    if (!text) return text;
    char* out = text.get();
    const char* const end = out + room - kEnd.size() - 1;
    bool fits = true;  // a walk that differs from the header's cannot write past the room
    const auto put = [&](std::string_view s) {
        fits = fits && std::size_t(end - out) >= s.size();
        if (fits) out = std::copy(s.begin(), s.end(), out);
    };
    put(kStart);
    Header walked;
    sound = WalkPicture(bytes, walked, true, [&](std::string_view s) {
        put("\"");
        put(s);
        put("\",\n");
    });
    if (!sound || !fits) {
        sound = false;
        return nullptr;
    }
    put(kEnd);
    *out = '\0';
    return text;
}

struct ParsedXpm {
    XpmImage image{};
    ~ParsedXpm() { XpmFreeXpmImage(&image); }
};

void WritePixels(const XpmImage& image, const uint32_t* palette, uint8_t* rows, int32_t pitch) {
    const unsigned int* index = image.data;
    for (unsigned int y = 0; y < image.height; ++y) {
        uint8_t* out = rows + static_cast<std::ptrdiff_t>(y) * pitch;
        for (unsigned int x = 0; x < image.width; ++x, ++index, out += 4) {
            const uint32_t bgra = *index < image.ncolors ? palette[*index] : 0xFF000000u;
            out[0] = static_cast<uint8_t>(bgra);
            out[1] = static_cast<uint8_t>(bgra >> 8);
            out[2] = static_cast<uint8_t>(bgra >> 16);
            out[3] = static_cast<uint8_t>(bgra >> 24);
        }
    }
}

ReadOutcome XpmDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    Header header;
    if (!ReadHeader(bytes, header)) return ReadOutcome::Refuse(text::kCorruptXpm);
    if (!PositiveWithinPictureLimits(static_cast<int64_t>(header.width),
                                     static_cast<int64_t>(header.height)))
        return ReadOutcome::Refuse(text::kXpmTooLarge);
    bool sound = false;
    const Text text = CheckedText(bytes, header, sound);
    if (!text) return ReadOutcome::Refuse(sound ? text::kOutOfMemory : text::kCorruptXpm);
    ParsedXpm parsed;
    if (XpmCreateXpmImageFromBuffer(text.get(), &parsed.image, nullptr) != XpmSuccess ||
        parsed.image.width != header.width || parsed.image.height != header.height ||
        parsed.image.data == nullptr || parsed.image.ncolors == 0)
        return ReadOutcome::Refuse(text::kCorruptXpm);
    const std::unique_ptr<uint32_t, library::FreeWith<Release>> palette(
        static_cast<uint32_t*>(Allocate(parsed.image.ncolors * sizeof(uint32_t))));
    if (!palette) return ReadOutcome::Refuse(text::kOutOfMemory);
    for (unsigned int i = 0; i < parsed.image.ncolors; ++i)
        palette.get()[i] = ResolveColour(ShownColour(parsed.image.colorTable[i]));
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(static_cast<int32_t>(header.width),
                                        static_cast<int32_t>(header.height), &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    WritePixels(parsed.image, palette.get(), rows, pitch);
    return ReadOutcome::Done();
}

}  // namespace

// Every pixel takes at least one character.
extern const Reader kXpmReader{"xpm", MatchesXpm, XpmInfo, XpmDecode, 1};

}  // namespace imagelib::decode
