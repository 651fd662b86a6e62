/*
 * Finds the TIFF structure of the EXIF metadata in a JPEG, PNG or RIFF container and makes a copy
 * of it marked as upright. FindExifBlock returns a view into the caller's bytes, which must
 * outlive it, while UprightExif returns a buffer of its own. A block that does not begin with a
 * TIFF byte-order mark counts as absent.
 */
#include "imagelib/decode/exif_block.h"

#include "imagelib/decode/metadata_walk.h"

namespace imagelib::decode {
namespace {

constexpr uint32_t kOrientationTag = 0x0112;
constexpr uint32_t kShortType = 3;

Bytes WithoutExifHeader(Bytes block) {
    return StartsWith(block, "Exif\0\0", 6) ? block.subspan(6) : block;
}

bool IsTiff(Bytes block) {
    return StartsWith(block, "II*\0", 4) || StartsWith(block, "MM\0*", 4);
}

}  // namespace

Bytes FindExifBlock(Bytes bytes) {
    Bytes found;
    WalkJpegSegments(bytes, [&](uint8_t marker, Bytes payload) {
        // APP1 also carries XMP, so the marker alone does not identify EXIF.
        if (marker != 0xE1 || !StartsWith(payload, "Exif\0\0", 6)) return true;
        found = payload.subspan(6);
        return false;
    });
    WalkPngChunks(bytes, [&](uint32_t type, Bytes data) {
        if (type != 0x65584966u) return true;  // eXIf
        found = data;
        return false;
    });
    WalkRiffChunks(bytes, [&](Bytes fourcc, Bytes data) {
        if (!IsType(fourcc, "EXIF")) return true;
        found = WithoutExifHeader(data);
        return false;
    });
    return IsTiff(found) ? found : Bytes{};
}

std::vector<uint8_t> UprightExif(Bytes tiff) {
    std::vector<uint8_t> copy(tiff.begin(), tiff.end());
    WalkTiffDirectory(tiff, [&](const TiffEntry& entry, bool big) {
        if (entry.tag != kOrientationTag) return true;
        if (entry.type == kShortType && entry.value.size() == 2) {
            // The value is a view into `tiff`, so its distance from the start is also its offset
            // in the copy.
            const std::size_t at = std::size_t(entry.value.data() - tiff.data());
            copy[at] = big ? 0 : 1;
            copy[at + 1] = big ? 1 : 0;
        }
        return false;
    });
    return copy;
}

}  // namespace imagelib::decode
