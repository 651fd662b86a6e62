/*
 * Recognises a picture file by its leading bytes and copies the text it carries about itself into
 * the five fields of a PictureText. ReadPictureText picks the path: PNG chunks and GIF blocks are
 * walked here, while the library formats first hand over an XMP packet as a string, which is then
 * searched by property name. PNG and GIF share one table of field names. The XMP search is plain
 * substring matching, not XML parsing, so a property is found only under the exact prefix written
 * here.
 */
#include "imagelib/decode/picture_text.h"

#include <algorithm>
#include <cstring>

#include "imagelib/decode/gif_blocks.h"
#include "imagelib/decode/library_support.h"
#include "imagelib/formats.h"  // generated from cmake/formats.cmake

namespace imagelib::decode {

#if IMAGELIB_WITH_WEBP
// These conditions are repeated around the calls in ReadPictureText, so the two must change
// together. A false from one of these functions becomes ReadPictureText's own result.
bool WebpXmp(Bytes bytes, std::string& xmp);
#endif
#if IMAGELIB_WITH_AVIF
bool AvifXmp(Bytes bytes, std::string& xmp);
#endif
#if IMAGELIB_WITH_JXL
bool JxlXmp(Bytes bytes, std::string& xmp);
#endif

namespace {

// "&amp;" must stay last in the table: "&amp;lt;" then ends as the literal "&lt;", where decoding
// it first would go on to give "<". Searching on from at + 1 keeps a '&' just written from
// starting another match, so "&amp;amp;" gives "&amp;".
std::string Unescaped(std::string text) {
    static constexpr struct {
        const char* entity;
        char c;
    } kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    for (const auto& e : kEntities)
        for (std::size_t at = text.find(e.entity); at != std::string::npos;
             at = text.find(e.entity, at + 1))
            text.replace(at, std::strlen(e.entity), 1, e.c);
    return text;
}

// An XMP property's text: the element's (its first rdf:li's, for a list or an
// alternative), or the attribute's.
std::string XmpValue(const std::string& xmp, const std::string& name) {
    const std::size_t open = xmp.find("<" + name + ">");
    if (open == std::string::npos) {
        const std::size_t attribute = xmp.find(name + "=\"");
        if (attribute == std::string::npos) return {};
        const std::size_t start = attribute + name.size() + 2, end = xmp.find('"', start);
        return end == std::string::npos ? std::string() : Unescaped(xmp.substr(start, end - start));
    }
    // The 2 is for '<' and '>': "<dc:title>" is 8 + 2 characters long. In the attribute case above
    // it is for the '=' and the opening quote.
    std::size_t start = open + name.size() + 2;
    const std::size_t close = xmp.find("</" + name + ">", start);
    if (close == std::string::npos) return {};
    const std::size_t item = xmp.find("<rdf:li", start);
    std::size_t end = close;
    if (item != std::string::npos && item < close) {
        start = xmp.find('>', item) + 1;
        // Without a closing </rdf:li>, find gives npos, the largest value, and min falls back to
        // the property's own end.
        end = std::min(close, xmp.find("</rdf:li>", start));
    }
    return Unescaped(xmp.substr(start, end - start));
}

// The XMP packets of the library formats' files; a build without them has no use.
[[maybe_unused]] void XmpText(const std::string& xmp, PictureText& text) {
    text.title = XmpValue(xmp, "dc:title");
    text.author = XmpValue(xmp, "dc:creator");
    text.description = XmpValue(xmp, "dc:description");
    text.copyright = XmpValue(xmp, "dc:rights");
    text.created = XmpValue(xmp, "xmp:CreateDate");
}

uint32_t Big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// tEXt is Latin-1: as UTF-8.
std::string FromLatin1(const uint8_t* text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < 0x80) {
            out += char(text[i]);
        } else {
            out += char(0xC0 | text[i] >> 6);
            out += char(0x80 | (text[i] & 0x3F));
        }
    }
    return out;
}

// The match is exact and case-sensitive. The pointer leads into `text`, and null means that no
// field has this name.
std::string* FieldOf(PictureText& text, const std::string& name) {
    if (name == "Title") return &text.title;
    if (name == "Author") return &text.author;
    if (name == "Description" || name == "Comment") return &text.description;
    if (name == "Copyright") return &text.copyright;
    if (name == "Creation Time") return &text.created;
    return nullptr;
}

// A chunk takes 12 bytes besides its data: length, type and CRC. When a field is named twice, the
// later chunk replaces the earlier.
void PngText(Bytes file, PictureText& text) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = Big32(&file[at]);
        // The loop condition keeps this subtraction from wrapping, and comparing this way avoids
        // adding an untested length to `at`.
        if (length > file.size() - at - 12) break;
        const uint8_t* data = &file[at + 8];
        const bool plain = std::memcmp(&file[at + 4], "tEXt", 4) == 0;
        const bool international = std::memcmp(&file[at + 4], "iTXt", 4) == 0;
        // Moved on before the tests below, so that each `continue` goes to the next chunk.
        at += 12 + length;
        if (!plain && !international) continue;
        const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, length));
        if (end == nullptr) continue;
        std::string* field = FieldOf(
            text, std::string(reinterpret_cast<const char*>(data), std::size_t(end - data)));
        if (field == nullptr) continue;
        const uint8_t* value = end + 1;
        // What follows the keyword and its zero: for "Title", a zero and "Hello", 11 - 6 = 5
        // bytes.
        std::size_t left = length - std::size_t(value - data);
        if (plain) {
            *field = FromLatin1(value, left);
            continue;
        }
        // iTXt: compression flag and method, language, translated keyword, text.
        if (left < 2 || value[0] != 0) continue;  // compressed: not read
        value += 2, left -= 2;
        for (int skip = 0; skip < 2; ++skip) {
            const auto* zero = static_cast<const uint8_t*>(std::memchr(value, 0, left));
            if (zero == nullptr) return;
            left -= std::size_t(zero + 1 - value);
            value = zero + 1;
        }
        // iTXt text is UTF-8 already, so it needs no conversion.
        field->assign(reinterpret_cast<const char*>(value), left);
    }
}

void GifText(Bytes file, PictureText& text) {
    gif::Screen screen;
    if (!gif::ReadScreen(file, screen)) return;
    std::size_t at = screen.end;
    for (gif::Block block = gif::NextBlock(file, at); block.kind != gif::BlockKind::End;
         block = gif::NextBlock(file, at)) {
        // An image's data sub-blocks must be stepped over before NextBlock can read the following
        // block.
        if (block.kind == gif::BlockKind::Image && !gif::SkipSubBlocks(file, at)) break;
        if (block.kind != gif::BlockKind::Comment) continue;
        std::string comment;
        // Joins the sub-blocks, each a length byte and that many bytes: 3 "abc" 2 "de" 0 gives
        // "abcde". A length running past the end stops the joining, keeping what came before.
        for (std::size_t i = 0; i < block.comment.size();) {
            const std::size_t length = block.comment[i++];
            if (length == 0 || length > block.comment.size() - i) break;
            comment.append(reinterpret_cast<const char*>(&block.comment[i]), length);
            i += length;
        }
        // "Title: Dawn" has its colon at 5, so the name is the first 5 characters and the value
        // starts at 7. With an unknown name, the whole comment, prefix included, becomes the
        // description.
        const std::size_t colon = comment.find(": ");
        std::string* field =
            colon == std::string::npos ? nullptr : FieldOf(text, comment.substr(0, colon));
        if (field != nullptr)
            *field = comment.substr(colon + 2);
        else
            text.description = comment;
    }
}

}  // namespace

bool ReadPictureText(Bytes bytes, PictureText& text) {
    // Cleared first, so nothing from an earlier file remains, even when the result is false.
    text = PictureText{};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        PngText(bytes, text);
        return true;
    }
    if (gif::IsGif(bytes)) {
        GifText(bytes, text);
        return true;
    }
#if IMAGELIB_WITH_AVIF
    // The min lets an input shorter than kSniffBytes be sniffed whole.
    if (library::SniffIsoFamily(bytes.first(std::min<std::size_t>(bytes.size(), kSniffBytes))) ==
        library::IsoFamily::Avif) {
        std::string xmp;
        if (!AvifXmp(bytes, xmp)) return false;
        XmpText(xmp, text);
        return true;
    }
#endif
#if IMAGELIB_WITH_JXL
    static constexpr uint8_t kJxlContainer[12] = {0,   0,   0,  12, 'J',  'X',
                                                  'L', ' ', 13, 10, 0x87, 10};
    // JPEG XL comes either as a bare codestream, starting FF 0A, or in a container with a 12-byte
    // signature.
    if ((bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x0A) ||
        (bytes.size() >= 12 && std::memcmp(bytes.data(), kJxlContainer, 12) == 0)) {
        std::string xmp;
        if (!JxlXmp(bytes, xmp)) return false;
        XmpText(xmp, text);
        return true;
    }
#endif
#if IMAGELIB_WITH_WEBP
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
        std::string xmp;
        if (!WebpXmp(bytes, xmp)) return false;
        XmpText(xmp, text);
        return true;
    }
#endif
    // Also reached by a format whose library is not built in.
    return false;
}

}  // namespace imagelib::decode
