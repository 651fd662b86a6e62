#pragma once
// The text a picture file holds about itself: title, author, description,
// copyright and creation time. PNG's text chunks (tEXt, and iTXt when not
// compressed) by their registered keywords; GIF's comments, a "Title: " (and so
// on) line naming its field, any other comment the description.
#include <string>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

struct PictureText {
    std::string title, author, description, copyright, created;
};

// False when the bytes are no PNG or GIF (the formats whose text is read).
bool ReadPictureText(Bytes bytes, PictureText& text);

}  // namespace imagelib::decode
