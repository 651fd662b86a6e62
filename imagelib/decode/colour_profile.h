#pragma once
// Where a picture's colours are defined, read from the place its container keeps
// it: a JPEG's APP2 ICC chunks (joined in sequence), a PNG's iCCP (else sRGB, else
// gAMA with cHRM), a WebP's ICCP, a TIFF's ICC tag, an AVIF's or HEIF's colr (an
// ICC profile or nclx code points), and the profile of libjxl's output for a JPEG
// XL picture. Damaged metadata counts as none.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// No profile is larger (the largest in use are a few MB of CMYK tables).
inline constexpr std::size_t kMostProfileBytes = std::size_t{32} << 20;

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

// A JPEG XL picture's colours as libjxl describes its output (defined by the JPEG
// XL reader): the ICC profile of the original, or, where libjxl may choose the
// colours it decodes into, of sRGB, which the reader asks it for when the target
// prefers it (ImageTarget::preferSrgb). None when libjxl gives no profile.
ColourSource JxlColourSource(Bytes bytes);

}  // namespace imagelib::decode
