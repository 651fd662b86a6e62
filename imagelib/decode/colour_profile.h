#pragma once
// Where a picture's colours are defined, read from the place its container keeps
// it: a JPEG's APP2 ICC chunks (joined in sequence), a PNG's iCCP (else sRGB, else
// gAMA with cHRM), a WebP's ICCP, a TIFF's ICC tag, an AVIF's or HEIF's colr (an
// ICC profile or nclx code points). Damaged metadata counts as none.
#include <cstdint>
#include <memory>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

struct ColourSource {
    enum class Kind { None, Srgb, Icc, Chromaticities, Nclx };
    Kind kind = Kind::None;
    Bytes icc;  // Icc: the profile, inside the input or in `owned`
    // Chromaticities: PNG's file gamma (0.45455 for 1/2.2) and the x, y of the
    // white point, red, green and blue.
    double gamma = 0;
    double xy[8] = {};
    // Nclx (ISO/IEC 23091-2): colour primaries and transfer characteristics.
    uint16_t primaries = 0, transfer = 0;
    bool outOfMemory = false;  // the profile is there, but no room to join or inflate it

    struct Releaser {
        void operator()(uint8_t* block) const;
    };
    std::unique_ptr<uint8_t, Releaser> owned;  // a JPEG's chunks joined, a PNG's inflated
};

ColourSource ReadColourSource(Bytes bytes);

}  // namespace imagelib::decode
