#include "imagelib/decode/library_support.h"

#include <algorithm>
#include <cstring>

namespace imagelib::decode::library {

namespace {

bool BrandIs(const uint8_t* brand, const char* const* names) {
    for (; *names != nullptr; ++names)
        if (std::memcmp(brand, *names, 4) == 0) return true;
    return false;
}

constexpr const char* kAvifBrands[] = {"avif", "avis", nullptr};
constexpr const char* kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", nullptr};
// The brands of any image file of the family, which name neither codec.
constexpr const char* kGenericBrands[] = {"mif1", "msf1", nullptr};

IsoFamily FamilyOf(const uint8_t* brand) {
    if (BrandIs(brand, kAvifBrands)) return IsoFamily::Avif;
    if (BrandIs(brand, kHeifBrands)) return IsoFamily::Heif;
    return IsoFamily::Unknown;
}

}  // namespace

void UnpremultiplyRows(uint8_t* rows, int32_t pitch, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* pixel = rows + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x, pixel += 4) {
            const unsigned alpha = pixel[3];
            if (alpha == 255) continue;
            for (int c = 0; c < 3; ++c)
                pixel[c] = alpha == 0 ? 0
                                      : static_cast<uint8_t>(
                                            std::min(255u, (pixel[c] * 255u + alpha / 2) / alpha));
        }
    }
}

IsoFamily SniffIsoFamily(Bytes head) {
    // size(4) "ftyp" major(4) minor(4) compatible brands(4 each) ...
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return IsoFamily::Unknown;
    const uint32_t boxSize =
        uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
    if (boxSize < 16) return IsoFamily::Unknown;
    // A codec's major brand decides; after a generic one ("mif1") the compatible
    // brands do, AVIF's first (an AVIF file may list HEIF's generic brands too).
    const IsoFamily major = FamilyOf(head.data() + 8);
    if (major != IsoFamily::Unknown) return major;
    const std::size_t end = std::min<std::size_t>(boxSize, head.size());
    IsoFamily found = IsoFamily::Unknown;
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        const IsoFamily family = FamilyOf(head.data() + at);
        if (family == IsoFamily::Avif) return family;
        if (family == IsoFamily::Heif) found = family;
    }
    if (found == IsoFamily::Unknown && BrandIs(head.data() + 8, kGenericBrands))
        return IsoFamily::Heif;
    return found;
}

}  // namespace imagelib::decode::library
