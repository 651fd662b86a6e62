#pragma once
// A written file with its text added: PNG text chunks (iTXt, UTF-8) after the
// header, GIF comment extensions after the logical screen (one per field, its
// name in front: "Title: ..."), WebP an XMP packet (where the build has WebP).
// Other formats are left as they are.
#include <string>

#include "imagelib/encode/encoded_bytes.h"

namespace imagelib::encode {

struct TextFields {
    std::string title, author, description, copyright, created;
    bool Empty() const {
        return title.empty() && author.empty() && description.empty() && copyright.empty() &&
               created.empty();
    }
};

// The calling thread's text for its saves (SetImageSaveText); the AVIF encoders
// put it into their files themselves.
TextFields& ThreadSaveText();

// The fields as an XMP packet.
std::string XmpPacket(const TextFields& text);

// Whether WithText changes a file of this format (the encoder's name: "png",
// "gif", ...) with this text.
bool AddsText(const char* format, const TextFields& text);

// `format` the encoder's name. Empty bytes when memory runs out.
EncodedBytes WithText(const char* format, EncodedBytes file, const TextFields& text);

}  // namespace imagelib::encode
