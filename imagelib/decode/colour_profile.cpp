/*
 * Finds what a picture's container says about its colours, without decoding pixels.
 * ReadColourSource picks the format through the reader table and hands the bytes to that format's
 * walk, whose callback returns false to stop. A profile lying in one piece is returned as a view,
 * so the picture's bytes must outlive the result; one that is joined or inflated lives in a block
 * the result owns. Missing or malformed colour data gives a default ColourSource, while a failed
 * allocation here sets outOfMemory.
 */
#include "imagelib/decode/colour_profile.h"

#include <libdeflate.h>

#include <cstring>
#include <string_view>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/iso_properties.h"
#include "imagelib/decode/metadata_walk.h"
#include "imagelib/decode/reader_table.h"

namespace imagelib::decode {

// Owned blocks come from Allocate, so they must go back through Release, not delete.
void ColourSource::Releaser::operator()(uint8_t* block) const {
    Release(block);
}

namespace {

// An ICC profile starts with a 128-byte header and a 4-byte tag count, so fewer than 132 bytes
// cannot be one.
ColourSource Icc(Bytes profile) {
    ColourSource source;
    if (profile.size() >= 132 && profile.size() <= kMostProfileBytes) {
        source.kind = ColourSource::Kind::Icc;
        source.icc = profile;
    }
    return source;
}

ColourSource OutOfMemory() {
    ColourSource source;
    source.outOfMemory = true;
    return source;
}

// Takes the block over even when Icc turns its size down, so the caller must not release it
// afterwards.
ColourSource OwnedIcc(uint8_t* block, std::size_t size) {
    ColourSource source = Icc(Bytes(block, size));
    source.owned.reset(block);
    return source;
}

// APP2 "ICC_PROFILE\0", a 1-based sequence number, the count, then that chunk's
// part of the profile. Every number from 1 to the count must come once.
ColourSource JpegSource(Bytes bytes) {
    constexpr std::size_t kHead = 14;
    // Indexed by the 1-based sequence number, one byte: entry 0 stays unused.
    Bytes chunks[256];
    int count = 0;
    bool broken = false;
    WalkJpegSegments(bytes, [&](uint8_t marker, Bytes payload) {
        if (marker != 0xE2 || !StartsWith(payload, "ICC_PROFILE\0", 12) || payload.size() < kHead)
            return true;
        const int number = payload[12], total = payload[13];
        // Chunk 1 of 3 followed by 2 of 4 breaks the whole profile, as does a number whose part is
        // already held.
        if (number == 0 || number > total || (count != 0 && total != count) ||
            !chunks[number].empty())
            broken = true;
        count = total;
        if (!broken) chunks[number] = payload.subspan(kHead);
        return !broken;
    });
    if (broken || count == 0) return {};
    std::size_t size = 0;
    for (int i = 1; i <= count; ++i) {
        // Still empty: the number never came, or came without profile bytes.
        if (chunks[i].empty()) return {};
        size += chunks[i].size();
    }
    if (count == 1) return Icc(chunks[1]);
    if (size > kMostProfileBytes) return {};
    auto* joined = static_cast<uint8_t*>(Allocate(size));
    if (joined == nullptr) return OutOfMemory();
    std::size_t at = 0;
    for (int i = 1; i <= count; ++i) {
        std::memcpy(joined + at, chunks[i].data(), chunks[i].size());
        at += chunks[i].size();
    }
    return OwnedIcc(joined, size);
}

// iCCP: a name, a zero, the compression method (0), then the zlib stream. The
// size inflated is unknown: it is tried at 64 KiB, then four times that, and on.
ColourSource InflatedIcc(Bytes data) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(data.data(), 0, data.size()));
    // With a 3-byte name the zero is at 3, the method at 4 and the stream at 5. The size is tested
    // before end[1] is read.
    if (end == nullptr || std::size_t(end - data.data()) + 2 > data.size() || end[1] != 0)
        return {};
    const Bytes stream = data.subspan(std::size_t(end - data.data()) + 2);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) return OutOfMemory();
    ColourSource source;
    // Each try starts the stream over in a new block: a 300 KiB profile fails at 64 and 256 KiB
    // and fits at 1 MiB, if kMostProfileBytes allows that much.
    for (std::size_t room = std::size_t{64} << 10; room <= kMostProfileBytes; room *= 4) {
        auto* block = static_cast<uint8_t*>(Allocate(room));
        if (block == nullptr) {
            source = OutOfMemory();
            break;
        }
        std::size_t size = 0;
        const libdeflate_result result =
            libdeflate_zlib_decompress(inflater, stream.data(), stream.size(), block, room, &size);
        if (result == LIBDEFLATE_SUCCESS) {
            source = OwnedIcc(block, size);
            break;
        }
        Release(block);
        // More room cannot mend a damaged stream, so the source stays default.
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) break;
    }
    libdeflate_free_decompressor(inflater);
    return source;
}

// Big-endian, to compare with the walk's type number: "IDAT" gives 0x49444154.
constexpr uint32_t Chunk(const char (&type)[5]) {
    return uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 |
           uint32_t(uint8_t(type[2])) << 8 | uint8_t(type[3]);
}

// iCCP first, then sRGB, then gAMA with cHRM, as the PNG standard ranks them.
ColourSource PngSource(Bytes bytes) {
    Bytes iccp, gama, chrm;
    bool srgb = false;
    WalkPngChunks(bytes, [&](uint32_t type, Bytes data) {
        if (type == Chunk("IDAT")) return false;  // colour chunks come before the data
        if (type == Chunk("iCCP")) iccp = data;
        if (type == Chunk("sRGB")) srgb = true;
        if (type == Chunk("gAMA") && data.size() == 4) gama = data;
        if (type == Chunk("cHRM") && data.size() == 32) chrm = data;
        return true;
    });
    // An iCCP that fails to inflate does not fall back to sRGB or gAMA.
    if (!iccp.empty()) return InflatedIcc(iccp);
    ColourSource source;
    if (srgb) {
        source.kind = ColourSource::Kind::Srgb;
    } else if (!gama.empty() && !chrm.empty() && Big32(gama.data()) != 0) {
        source.kind = ColourSource::Kind::Chromaticities;
        // PNG stores these values times 100000: a gAMA of 45455 gives 0.45455.
        source.gamma = Big32(gama.data()) / 100000.0;
        for (int i = 0; i < 8; ++i) source.xy[i] = Big32(&chrm[4 * std::size_t(i)]) / 100000.0;
    }
    return source;
}

ColourSource WebpSource(Bytes bytes) {
    ColourSource source;
    WalkRiffChunks(bytes, [&](Bytes fourcc, Bytes data) {
        if (!IsType(fourcc, "ICCP")) return true;
        source = Icc(data);
        return false;
    });
    return source;
}

ColourSource TiffSource(Bytes bytes) {
    constexpr uint32_t kIccTag = 34675;
    ColourSource source;
    WalkTiffDirectory(bytes, [&](const TiffEntry& entry, bool) {
        if (entry.tag != kIccTag) return true;
        // Types 1 (BYTE) and 7 (UNDEFINED) hold raw bytes. A tag of another type still ends the
        // walk, leaving the source default.
        if (entry.type == 1 || entry.type == 7) source = Icc(entry.value);
        return false;
    });
    return source;
}

// colr: 'nclx' with primaries, transfer, matrix (16 bits each) and the range bit;
// 'prof' or 'rICC' with an ICC profile. The first colr of the item counts.
ColourSource IsoSource(Bytes bytes) {
    ColourSource source;
    ForEachPrimaryProperty(bytes, [&](Bytes type, Bytes body) {
        if (!IsType(type, "colr") || body.size() < 4) return true;
        const Bytes kind = body.first(4);
        // Ten bytes are the kind and three 16-bit numbers; the matrix and the range bit are not
        // kept.
        if (IsType(kind, "nclx") && body.size() >= 10) {
            source.kind = ColourSource::Kind::Nclx;
            source.primaries = uint16_t(Big16(&body[4]));
            source.transfer = uint16_t(Big16(&body[6]));
        } else if (IsType(kind, "prof") || IsType(kind, "rICC")) {
            source = Icc(body.subspan(4));
        }
        // Reached also for an unknown kind or a short nclx, so a later colr is not tried.
        return false;
    });
    return source;
}

}  // namespace

ColourSource ReadColourSource(Bytes bytes) {
    const Reader* reader = FindReader(bytes);
    if (reader == nullptr) return {};
    // These must match the names in the Reader entries, such as "avif" in kAvifReader; a format
    // without a branch, such as "bmp", gives a default source.
    const std::string_view name = reader->name;
    if (name == "jpeg") return JpegSource(bytes);
    if (name == "png") return PngSource(bytes);
    if (name == "webp") return WebpSource(bytes);
    if (name == "tiff") return TiffSource(bytes);
    if (name == "avif" || name == "heif") return IsoSource(bytes);
#if IMAGELIB_WITH_JXL
    if (name == "jxl") return JxlColourSource(bytes);
#endif
    return {};
}

}  // namespace imagelib::decode
