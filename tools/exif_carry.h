#pragma once
// The input's EXIF block carried over into a converted file, where the output's
// format holds one: JPEG (APP1), PNG (eXIf), WebP (EXIF, in the extended format)
// by rewriting the written file; AVIF and JPEG XL through their encoders.
#include <string>

namespace tool {

struct CarriedPicture {
    int32_t width = 0;
    int32_t height = 0;
    bool alpha = false;    // written with alpha (WebP's extended header says so)
    bool upright = false;  // turned upright: the copy's orientation becomes 1
};

// Rewrites `out` (a regular file just written) with `in`'s EXIF block; nothing
// when `in` has none or `out`'s format holds none. False with `error` set when
// the file cannot be rewritten.
bool CarryExif(const std::string& in, const std::string& out, const CarriedPicture& picture,
               std::string& error);

// While it lives, the thread's AVIF and JPEG XL saves write `in`'s EXIF block
// (SetImageSaveExif), when `out` is one of those; its orientation set to 1 when
// `upright`.
class EncoderExif {
public:
    EncoderExif(const std::string& in, const std::string& out, bool upright);
    ~EncoderExif();
    EncoderExif(const EncoderExif&) = delete;
    EncoderExif& operator=(const EncoderExif&) = delete;
};

}  // namespace tool
