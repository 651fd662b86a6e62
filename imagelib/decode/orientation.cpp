#include "imagelib/decode/orientation.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "imagelib/core/allocator.h"
#include "imagelib/core/orient_pixels.h"
#include "imagelib/decode/input_bytes.h"
#include "imagelib/decode/iso_properties.h"
#include "imagelib/decode/metadata_walk.h"
#include "imagelib/decode/reader_table.h"

namespace imagelib::decode {
namespace {

constexpr uint32_t kOrientationTag = 0x0112;

// An EXIF block as JPEG and (often) WebP keep it: "Exif\0\0", then the TIFF body.
Bytes ExifBody(Bytes block) {
    return StartsWith(block, "Exif\0\0", 6) ? block.subspan(6) : block;
}

int32_t JpegOrientation(Bytes bytes) {
    int32_t orientation = 1;
    WalkJpegSegments(bytes, [&](uint8_t marker, Bytes payload) {
        if (marker != 0xE1 || !StartsWith(payload, "Exif\0\0", 6)) return true;
        orientation = TiffOrientation(payload.subspan(6));
        return false;
    });
    return orientation;
}

// XMP's tiff:Orientation, as an attribute (tiff:Orientation="6") or an element
// (<tiff:Orientation>6</tiff:Orientation>).
int32_t XmpOrientation(std::string_view xmp) {
    constexpr std::string_view kName = "tiff:Orientation";
    for (std::size_t at = xmp.find(kName); at != std::string_view::npos;
         at = xmp.find(kName, at + 1)) {
        std::size_t value = at + kName.size();
        while (value < xmp.size() && (xmp[value] == ' ' || xmp[value] == '=')) ++value;
        if (value < xmp.size() && (xmp[value] == '"' || xmp[value] == '\'' || xmp[value] == '>'))
            ++value;
        if (value + 1 < xmp.size() && xmp[value] >= '1' && xmp[value] <= '8' &&
            (xmp[value + 1] == '"' || xmp[value + 1] == '\'' || xmp[value + 1] == '<'))
            return xmp[value] - '0';
    }
    return 1;
}

// An iTXt chunk's XMP text: keyword, compression flag and method, language,
// translated keyword, then the text, zlib-compressed when the flag is 1.
struct XmpChunk {
    std::string_view text;
    bool compressed = false;
};
XmpChunk XmpOfText(Bytes data) {
    constexpr std::string_view kKeyword = "XML:com.adobe.xmp";
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.size() < kKeyword.size() + 3 || text.substr(0, kKeyword.size()) != kKeyword ||
        text[kKeyword.size()] != '\0' || text[kKeyword.size() + 2] != '\0')
        return {};
    const char flag = text[kKeyword.size() + 1];
    if (flag != 0 && flag != 1) return {};
    std::size_t at = kKeyword.size() + 3;
    for (int field = 0; field < 2; ++field) {
        at = text.find('\0', at);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    return {text.substr(at), flag == 1};
}

// A compressed packet inflated (by stb_image's zlib, in every build) into a block
// of 64 KiB, then of 1 MiB: a packet larger than that, or broken, counts as none.
int32_t CompressedXmpOrientation(std::string_view stream) {
    for (const std::size_t room : {std::size_t{64} << 10, std::size_t{1} << 20}) {
        const std::unique_ptr<char, BlockReleaser> block(static_cast<char*>(Allocate(room)));
        if (!block) return 1;
        const int size =
            stbi_zlib_decode_buffer(block.get(), int(room), stream.data(),
                                    int(std::min<std::size_t>(stream.size(), INT32_MAX)));
        if (size >= 0) return XmpOrientation(std::string_view(block.get(), std::size_t(size)));
    }
    return 1;
}

int32_t XmpChunkOrientation(Bytes data) {
    const XmpChunk xmp = XmpOfText(data);
    return xmp.compressed ? CompressedXmpOrientation(xmp.text) : XmpOrientation(xmp.text);
}

constexpr uint32_t Chunk(const char (&type)[5]) {
    return uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 |
           uint32_t(uint8_t(type[2])) << 8 | uint8_t(type[3]);
}

// eXIf first, as EXIF readers take it; then the XMP packet.
int32_t PngOrientation(Bytes bytes) {
    int32_t exif = 0, xmp = 1;
    WalkPngChunks(bytes, [&](uint32_t type, Bytes data) {
        if (type == Chunk("eXIf")) exif = TiffOrientation(ExifBody(data));
        if (type == Chunk("iTXt") && xmp == 1) xmp = XmpChunkOrientation(data);
        return exif == 0;
    });
    return exif != 0 ? exif : xmp;
}

int32_t WebpOrientation(Bytes bytes) {
    int32_t orientation = 1;
    WalkRiffChunks(bytes, [&](Bytes fourcc, Bytes data) {
        if (!IsType(fourcc, "EXIF")) return true;
        orientation = TiffOrientation(ExifBody(data));
        return false;
    });
    return orientation;
}

// libtiff's RGBA interface, asked for the top-left layout, mirrors each of 5 to 8
// as if it were 1 to 4 (RIGHTTOP as TOPRIGHT, ...) and leaves the transposing out.
int32_t TiffLeftOver(int32_t stored) {
    if (stored <= 4) return 1;
    return ComposeOrientations(InvertOrientation(stored - 4), stored);
}

// irot: anticlockwise quarter turns; imir: 0 exchanges top and bottom, 1 left and
// right (as libavif and libheif read it); in the order the item lists them.
int32_t IsoOrientation(Bytes bytes) {
    int32_t orientation = 1;
    ForEachPrimaryProperty(bytes, [&](Bytes type, Bytes body) {
        if (body.empty()) return true;
        if (IsType(type, "irot"))
            for (int turn = 0; turn < (body[0] & 3); ++turn)
                orientation = ComposeOrientations(orientation, 8);
        if (IsType(type, "imir"))
            orientation = ComposeOrientations(orientation, (body[0] & 1) != 0 ? 2 : 4);
        return true;
    });
    return orientation;
}

}  // namespace

int32_t TiffOrientation(Bytes tiff) {
    int32_t orientation = 1;
    WalkTiffDirectory(tiff, [&](const TiffEntry& entry, bool big) {
        if (entry.tag != kOrientationTag) return true;
        if (entry.type == 3 && entry.count == 1 && entry.value.size() == 2)
            orientation = ValidOrientation(
                int32_t(big ? Big16(entry.value.data()) : Little16(entry.value.data())));
        return false;
    });
    return orientation;
}

int32_t PlainLoadOrientation(Bytes bytes) {
    const Reader* reader = FindReader(bytes);
    if (reader == nullptr) return 1;
    const std::string_view name = reader->name;
    if (name == "jpeg") return JpegOrientation(bytes);
    if (name == "png") return PngOrientation(bytes);
    if (name == "webp") return WebpOrientation(bytes);
    if (name == "tiff") return TiffLeftOver(TiffOrientation(bytes));
    if (name == "avif") return IsoOrientation(bytes);
    return 1;
}

int32_t FileOrientation(const char* fileName) {
    constexpr std::size_t kHeadBytes = std::size_t{256} << 10;
    FileBytes file(fileName);
    if (!file.ReadUpTo(kHeadBytes)) return 1;
    const Reader* reader = FindReader(file.View());
    if (reader == nullptr) return 1;
    const std::string_view name = reader->name;
    const bool headEnough = name == "jpeg" || name == "avif";
    if (!headEnough && !file.Ended() && !file.ReadWhole()) return 1;
    return PlainLoadOrientation(file.View());
}

}  // namespace imagelib::decode
