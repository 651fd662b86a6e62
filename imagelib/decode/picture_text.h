#pragma once
// The text a picture file holds about itself: title, author, description,
// copyright and creation time. PNG's text chunks (tEXt, and iTXt when not
// compressed) by their registered keywords; GIF's comments, a "Title: " (and so
// on) line naming its field, any other comment the description; WebP's, AVIF's and
// JPEG XL's
// XMP packet (dc:title, dc:creator, dc:description, dc:rights, xmp:CreateDate).
#include <string>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

struct PictureText {
    std::string title, author, description, copyright, created;
};

// False when the bytes are no PNG, GIF, WebP, AVIF or JPEG XL (the formats whose text
// is read).
bool ReadPictureText(Bytes bytes, PictureText& text);

}  // namespace imagelib::decode
