/*
 * Adds text fields to a finished picture file without encoding its pixels again. WithText asks
 * AddsText whether format and fields call for a change, then builds a new file: the old header,
 * the text, the rest of the old bytes. PNG and GIF share ForEachField, which sets the fields'
 * names and order and drops empty ones, while WebP gets them as an XMP packet. ThreadSaveText
 * keeps one set of fields per thread, but WithText uses only the fields passed to it.
 */
#include "imagelib/encode/picture_text_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "imagelib/encode/byte_output.h"
#include "imagelib/encode/png_chunk.h"
#include "imagelib/formats.h"  // generated from cmake/formats.cmake

namespace imagelib::encode {

#if IMAGELIB_WITH_WEBP
EncodedBytes WebpWithXmp(const EncodedBytes& file, const std::string& xmp);
#endif

namespace {

// XML's five escapes.
std::string Escaped(const std::string& text) {
    // Works byte by byte, so UTF-8 sequences pass through whole: none of their bytes equals one of
    // the five ASCII characters.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// Dublin Core title, creator, description and rights, and the XMP creation date.
std::string XmpPacket(const TextFields& text) {
    // XMP keeps these properties as a list of language alternatives, here with the default one
    // alone. An empty value gives no element at all. The tag goes in unescaped, so it must be a
    // plain name.
    auto alternative = [](const char* tag, const std::string& value) {
        return value.empty()
                   ? std::string()
                   : std::string("<") + tag + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                         Escaped(value) + "</rdf:li></rdf:Alt></" + tag + ">";
    };
    std::string xmp =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
    xmp += alternative("dc:title", text.title);
    // The creator is an ordered list in XMP, hence rdf:Seq; the whole author string becomes one
    // entry, even if it names several people.
    if (!text.author.empty())
        xmp += "<dc:creator><rdf:Seq><rdf:li>" + Escaped(text.author) +
               "</rdf:li></rdf:Seq></dc:creator>";
    xmp += alternative("dc:description", text.description);
    xmp += alternative("dc:rights", text.copyright);
    if (!text.created.empty())
        xmp += "<xmp:CreateDate>" + Escaped(text.created) + "</xmp:CreateDate>";
    return xmp + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

TextFields& ThreadSaveText() {
    // Fields set on one thread are not seen by another, and the reference must not be used after
    // its thread ends.
    thread_local TextFields text;
    return text;
}

namespace {

struct Field {
    const char* name;
    // Refers into the caller's TextFields, so a Field must not outlive them.
    const std::string& value;
};

template <typename Each>
void ForEachField(const TextFields& text, Each each) {
    for (const Field& field :
         {Field{"Title", text.title}, Field{"Author", text.author},
          Field{"Description", text.description}, Field{"Copyright", text.copyright},
          Field{"Creation Time", text.created}})
        if (!field.value.empty()) each(field);
}

void PngChunks(ByteOutput& out, const TextFields& text) {
    ForEachField(text, [&](const Field& field) {
        // The 5 is the keyword's ending zero and the four zero bytes after it. Title "Cat" gives 5
        // + 5 + 3 = 13, and the calls below put 6 + 4 + 3. The two must agree, since the length is
        // written before the data.
        const std::size_t length = std::strlen(field.name) + 5 + field.value.size();
        PngChunkWriter chunk(out);
        chunk.Begin("iTXt", uint32_t(length));
        out.Put(field.name, std::strlen(field.name) + 1);
        out.Put("\0\0\0\0", 4);  // not compressed, no language, no translated keyword
        out.Put(field.value.data(), field.value.size());
        chunk.End();
    });
}

void GifComments(ByteOutput& out, const TextFields& text) {
    ForEachField(text, [&](const Field& field) {
        const std::string comment = std::string(field.name) + ": " + field.value;
        out.Put("\x21\xFE", 2);
        // A sub-block's length is one byte, so longer comments are split: 300 bytes go out as 255
        // and 45.
        for (std::size_t at = 0; at < comment.size(); at += 255) {
            const std::size_t length = std::min<std::size_t>(255, comment.size() - at);
            out.Put(uint8_t(length));
            out.Put(comment.data() + at, length);
        }
        // An empty sub-block ends the extension; without it a reader would take the following
        // blocks for more comment.
        out.Put(0);
    });
}

}  // namespace

bool AddsText(const char* format, const TextFields& text) {
    if (text.Empty()) return false;
    if (std::strcmp(format, "png") == 0 || std::strcmp(format, "gif") == 0) return true;
    // The macro is used as a value here, so builds without WebP must still define it, as 0.
    return IMAGELIB_WITH_WEBP && std::strcmp(format, "webp") == 0;
}

EncodedBytes WithText(const char* format, EncodedBytes file, const TextFields& text) {
    if (!AddsText(format, text)) return file;
#if IMAGELIB_WITH_WEBP
    if (std::strcmp(format, "webp") == 0) {
        // Building the packet allocates strings, so running out of memory is turned into the empty
        // result that callers expect.
        try {
            return WebpWithXmp(file, XmpPacket(text));
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
#endif
    // PNG or GIF.
    const bool png = std::strcmp(format, "png") == 0, gif = !png;
    // PNG's 33 bytes are an 8-byte signature and a 25-byte IHDR chunk. For GIF the check also
    // covers the read of byte 10 below.
    if (file.Size() < 33) return file;
    // After PNG's signature and IHDR; after GIF's header, screen and global table.
    std::size_t at = png ? 33 : 13;
    // The top bit of byte 10 says a global colour table follows, and its low three bits give the
    // size. For 0xF7 that is 3 << 8 = 768 bytes, so the text goes in at 781.
    if (gif && (file.Data()[10] & 0x80)) at += 3u << ((file.Data()[10] & 7) + 1);
    // A table said to run past the end leaves the file as it is; otherwise the size of the rest
    // would wrap around.
    if (at > file.Size()) return file;
    ByteOutput out;
    out.Put(file.Data(), at);
    if (png)
        PngChunks(out, text);
    else
        GifComments(out, text);
    out.Put(file.Data() + at, file.Size() - at);
    return out.Finish();
}

}  // namespace imagelib::encode
