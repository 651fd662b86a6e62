#pragma once
// Walks over the blocks in which containers keep their metadata: a JPEG's marker
// segments, a PNG's chunks, a RIFF file's chunks (WebP), a TIFF directory's
// entries and ISO base media boxes (AVIF, HEIF). Each walk hands every block it
// finds, whole and inside the bytes, to `visit`, which returns false to stop; a
// block that runs past the end stops the walk. Nothing here reads outside `bytes`.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

inline uint32_t Big16(const uint8_t* at) {
    return uint32_t(at[0]) << 8 | at[1];
}
inline uint32_t Big32(const uint8_t* at) {
    return Big16(at) << 16 | Big16(at + 2);
}
inline uint32_t Little16(const uint8_t* at) {
    return uint32_t(at[1]) << 8 | at[0];
}
inline uint32_t Little32(const uint8_t* at) {
    return Little16(at + 2) << 16 | Little16(at);
}

inline bool StartsWith(Bytes bytes, const char* prefix, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// The segments before the first scan: visit(marker, payload) for each marker with
// a length (APPn, DQT, SOF, ...), after the start of image.
template <class Visit>
void WalkJpegSegments(Bytes bytes, Visit&& visit) {
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] == 0xFF && at + 1 < bytes.size() && bytes[at + 1] == 0xFF)
        ++at;
    if (bytes.size() - at < 2 || bytes[at] != 0xFF || bytes[at + 1] != 0xD8) return;
    at += 2;
    while (bytes.size() - at >= 4) {
        if (bytes[at] != 0xFF) return;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return;  // end of image, start of scan
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = Big16(&bytes[at + 2]);
        if (length < 2 || bytes.size() - at - 2 < length) return;
        if (!visit(marker, bytes.subspan(at + 4, length - 2))) return;
        at += 2 + length;
    }
}

// A PNG's chunks after the signature: visit(type, data) with the type's four
// letters as a big-endian word; IEND ends the walk.
template <class Visit>
void WalkPngChunks(Bytes bytes, Visit&& visit) {
    std::size_t at = 8;
    while (bytes.size() >= at && bytes.size() - at >= 12) {
        const uint32_t length = Big32(&bytes[at]), type = Big32(&bytes[at + 4]);
        if (bytes.size() - at - 12 < length) return;
        if (type == 0x49454E44u) return;  // IEND
        if (!visit(type, bytes.subspan(at + 8, length))) return;
        at += 12 + std::size_t(length);
    }
}

// A RIFF file's chunks at its top level (a WebP's VP8X, ICCP, EXIF, ...):
// visit(fourcc as written, data).
template <class Visit>
void WalkRiffChunks(Bytes bytes, Visit&& visit) {
    if (!StartsWith(bytes, "RIFF", 4) || bytes.size() < 12) return;
    std::size_t at = 12;
    // A chunk of odd length is padded to an even one: the last may end past the file.
    while (at <= bytes.size() && bytes.size() - at >= 8) {
        const uint32_t length = Little32(&bytes[at + 4]);
        if (bytes.size() - at - 8 < length) return;
        if (!visit(bytes.subspan(at, 4), bytes.subspan(at + 8, length))) return;
        at += 8 + std::size_t(length) + (length & 1);
    }
}

// One entry of a TIFF directory, its value or offset field as a TIFF reader sees it.
struct TiffEntry {
    uint32_t tag = 0, type = 0, count = 0;
    Bytes value;  // the value bytes when they lie inside the structure; empty otherwise
};

// The TIFF structure (a TIFF file, or an EXIF block after "Exif\0\0") in either
// byte order: visit(entry, bigEndian) for each entry of its first directory.
template <class Visit>
void WalkTiffDirectory(Bytes tiff, Visit&& visit) {
    if (tiff.size() < 8) return;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return;
    auto word16 = [&](std::size_t at) { return big ? Big16(&tiff[at]) : Little16(&tiff[at]); };
    auto word32 = [&](std::size_t at) { return big ? Big32(&tiff[at]) : Little32(&tiff[at]); };
    if (word16(2) != 42) return;
    const std::size_t directory = word32(4);
    if (directory > tiff.size() || tiff.size() - directory < 2) return;
    const std::size_t entries = word16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = directory + 2 + 12 * i;
        if (tiff.size() - directory - 2 < 12 * (i + 1)) return;
        TiffEntry entry{word16(at), word16(at + 2), word32(at + 4), {}};
        static constexpr std::size_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        const std::size_t unit = entry.type < 13 ? kTypeBytes[entry.type] : 0;
        const uint64_t bytes = uint64_t(unit) * entry.count;
        if (unit != 0 && bytes <= 4) {
            entry.value = tiff.subspan(at + 8, std::size_t(bytes));
        } else if (unit != 0) {
            const std::size_t offset = word32(at + 8);
            if (offset <= tiff.size() && tiff.size() - offset >= bytes)
                entry.value = tiff.subspan(offset, std::size_t(bytes));
        }
        if (!visit(entry, big)) return;
    }
}

// ISO base media boxes one level deep, from `bytes` on: visit(type as written,
// body); a full box's version and flags are part of its body.
template <class Visit>
void WalkIsoBoxes(Bytes bytes, Visit&& visit) {
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        uint64_t size = Big32(&bytes[at]);
        std::size_t header = 8;
        if (size == 1) {
            if (bytes.size() - at < 16) return;
            size = uint64_t(Big32(&bytes[at + 8])) << 32 | Big32(&bytes[at + 12]);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (size < header || size > bytes.size() - at) return;
        if (!visit(bytes.subspan(at + 4, 4),
                   bytes.subspan(at + header, std::size_t(size) - header)))
            return;
        at += std::size_t(size);
    }
}

inline bool IsType(Bytes fourcc, const char* type) {
    return fourcc.size() == 4 && std::memcmp(fourcc.data(), type, 4) == 0;
}

}  // namespace imagelib::decode
