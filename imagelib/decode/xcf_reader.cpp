// XCF, the layered picture format: a header (size, colour model, precision), a
// property list, then offsets of the layers (top first) and of the channels. Each
// layer has a size, a type, properties (opacity, visibility, offsets, mode) and a
// hierarchy of levels, of which the first holds the pixels in 64 × 64 tiles, each
// plain, run-length coded channel by channel, or zlib-compressed.
//
// Read: the flattened picture of versions 0 to 11 and later (offsets of 64 bits
// from version 11), 8-bit gamma-coded pixels, RGB, grey and indexed layers with or
// without alpha. Visible layers are composited bottom to top in normal mode at
// their offsets and opacity over a transparent canvas. Layer groups are skipped
// (their members are in the layer list too); masks and other blend modes are not
// applied.
//
// Byte budget: a tile of 4096 pixels costs its offset (4 bytes) and a few bytes a
// channel, and a canvas may reach beyond its layers: 1024 pixels a byte.
//
// Layers may point at one shared layer record, hierarchy or list of tile
// offsets; a walk of them all then repeats the shared one. Every record walked
// (a property, a tile offset) takes at least 4 bytes of a file that shares
// nothing, so each walk of the layers is held to a record for every 4 bytes.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/reader.h"
#include "imagelib/decode/work_meter.h"

#if IMAGELIB_WITH_ZLIB
#include "imagelib/decode/zlib_memory.h"
#endif

namespace imagelib::decode {
namespace {

constexpr int kTileSide = 64;
constexpr std::size_t kTileBytes = kTileSide * kTileSide * 4;
// Composited tile pixels allowed per input byte: a legitimate tile costs at least
// several bytes, so more means structures shared many times over.
constexpr uint64_t kWorkPerByte = 1024;

enum Property : uint32_t {
    kPropEnd = 0,
    kPropColormap = 1,
    kPropOpacity = 6,
    kPropVisible = 8,
    kPropOffsets = 15,
    kPropCompression = 17,
    kPropGroupItem = 29,
    kPropFloatOpacity = 33,
};
enum Compression { kNone = 0, kRle = 1, kZlib = 2 };
enum BaseType { kRgb = 0, kGrey = 1, kIndexed = 2 };

struct ReleaseBlock {
    void operator()(uint8_t* block) const { imagelib::Release(block); }
};
using Block = std::unique_ptr<uint8_t[], ReleaseBlock>;

// Reads big-endian values; a read past the end sets `failed` and gives 0.
class Cursor {
public:
    Cursor(Bytes bytes, std::size_t at, bool wideOffsets)
        : bytes_(bytes),
          at_(std::min(at, bytes.size())),
          wide_(wideOffsets),
          failed_(at > bytes.size()) {}

    bool Failed() const { return failed_; }
    std::size_t At() const { return at_; }

    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
    }
    uint64_t Offset() {
        if (!wide_) return U32();
        const uint64_t high = U32();
        return high << 32 | U32();
    }
    const uint8_t* Take(std::size_t size) {
        if (failed_ || size > bytes_.size() - at_) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t* p = bytes_.data() + at_;
        at_ += size;
        return p;
    }

private:
    Bytes bytes_;
    std::size_t at_;
    bool wide_;
    bool failed_;
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t baseType = kRgb;
    bool wideOffsets = false;
    int compression = kRle;
    uint8_t colormap[256 * 3] = {};
    std::size_t layerList = 0;  // where the layer offsets start
    std::size_t layerCount = 0;
};

// The records one walk of the layers may still read (see the top).
class WalkBudget {
public:
    explicit WalkBudget(Bytes bytes) : left_(bytes.size() / 4 + 16) {}
    // False once the walk has read more records than the file could hold unshared.
    bool Take() {
        CountWork(1);
        if (left_ == 0) return false;
        --left_;
        return true;
    }

private:
    uint64_t left_;
};

struct Layer {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t type = 0;
    uint32_t opacity = 255;
    bool visible = true;
    bool group = false;
    int32_t x = 0;
    int32_t y = 0;
    uint64_t hierarchy = 0;

    bool HasAlpha() const { return type % 2 == 1; }
    int BytesPerPixel() const { return type < 2 ? 3 + int(type) : 1 + int(type % 2); }
};

bool Matches(Bytes head) {
    return head.size() >= 14 && std::memcmp(head.data(), "gimp xcf ", 9) == 0 && head[13] == 0;
}

// "file" is version 0, "v001" version 1 and so on; -1 for anything else.
int Version(Bytes head) {
    const uint8_t* tag = head.data() + 9;
    if (std::memcmp(tag, "file", 4) == 0) return 0;
    if (tag[0] != 'v') return -1;
    int version = 0;
    for (int i = 1; i < 4; ++i) {
        if (tag[i] < '0' || tag[i] > '9') return -1;
        version = version * 10 + (tag[i] - '0');
    }
    return version;
}

bool EightBitGamma(int version, uint32_t precision) {
    if (version < 4) return true;
    return version == 4 ? precision == 0 : precision == 150;
}

// Sets the colour map from a PROP_COLORMAP payload (version 0 wrote it wrongly:
// its pictures get a grey ramp, as they always have).
bool ReadColormap(const uint8_t* payload, uint32_t length, int version, Image& image) {
    if (length < 4) return false;
    const uint32_t count =
        uint32_t(payload[0]) << 24 | payload[1] << 16 | payload[2] << 8 | payload[3];
    if (count > 256) return false;
    if (version == 0) {
        for (int i = 0; i < 256; ++i) std::memset(image.colormap + 3 * i, i, 3);
        return true;
    }
    if (length - 4 < 3 * count) return false;
    std::memcpy(image.colormap, payload + 4, 3 * count);
    return true;
}

ReadOutcome ReadImage(Bytes bytes, Image& image) {
    if (!Matches(bytes)) return ReadOutcome::Refuse(text::kNotXcf);
    const int version = Version(bytes);
    if (version < 0) return ReadOutcome::Refuse(text::kNotXcf);
    image.wideOffsets = version >= 11;
    Cursor cursor(bytes, 14, image.wideOffsets);
    const uint32_t width = cursor.U32(), height = cursor.U32();
    image.baseType = cursor.U32();
    const uint32_t precision = version >= 4 ? cursor.U32() : 0;
    if (cursor.Failed()) return ReadOutcome::Refuse(text::kCorruptXcf);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        image.baseType > kIndexed) {
        return ReadOutcome::Refuse(text::kCorruptXcf);
    }
    if (!EightBitGamma(version, precision)) return ReadOutcome::Refuse(text::kXcfPrecision);
    image.width = int32_t(width);
    image.height = int32_t(height);
    for (;;) {
        const uint32_t type = cursor.U32(), length = cursor.U32();
        const uint8_t* payload = cursor.Take(length);
        if (cursor.Failed()) return ReadOutcome::Refuse(text::kCorruptXcf);
        if (type == kPropEnd) break;
        if (type == kPropCompression && length >= 1) image.compression = payload[0];
        if (type == kPropColormap && !ReadColormap(payload, length, version, image)) {
            return ReadOutcome::Refuse(text::kCorruptXcf);
        }
    }
    if (image.compression > kZlib) return ReadOutcome::Refuse(text::kXcfCompression);
    image.layerList = cursor.At();
    while (cursor.Offset() != 0) ++image.layerCount;
    if (cursor.Failed()) return ReadOutcome::Refuse(text::kCorruptXcf);
    return ReadOutcome::Done();
}

float FloatFromBits(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void ApplyLayerProperty(uint32_t type, Cursor payload, Layer& layer) {
    switch (type) {
        case kPropOpacity: layer.opacity = std::min<uint32_t>(payload.U32(), 255); break;
        case kPropFloatOpacity: {
            const float opacity = FloatFromBits(payload.U32());
            layer.opacity = opacity >= 1 ? 255 : opacity > 0 ? uint32_t(opacity * 255 + 0.5f) : 0;
            break;
        }
        case kPropVisible: layer.visible = payload.U32() != 0; break;
        case kPropOffsets:
            layer.x = int32_t(payload.U32());
            layer.y = int32_t(payload.U32());
            break;
        case kPropGroupItem: layer.group = true; break;
        default: break;
    }
}

// The layer whose offset is `index`-th in the list (0: the top one).
bool ReadLayer(Bytes bytes, const Image& image, std::size_t index, WalkBudget& budget,
               Layer& layer) {
    const std::size_t offsetSize = image.wideOffsets ? 8 : 4;
    Cursor list(bytes, image.layerList + index * offsetSize, image.wideOffsets);
    const uint64_t at = list.Offset();
    if (list.Failed() || at >= bytes.size()) return false;
    Cursor cursor(bytes, std::size_t(at), image.wideOffsets);
    const uint32_t width = cursor.U32(), height = cursor.U32();
    layer.type = cursor.U32();
    cursor.Take(cursor.U32());  // the name
    if (cursor.Failed() || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        layer.type > 5) {
        return false;
    }
    layer.width = int32_t(width);
    layer.height = int32_t(height);
    for (;;) {
        const uint32_t type = cursor.U32(), length = cursor.U32();
        const std::size_t payloadAt = cursor.At();
        cursor.Take(length);
        if (cursor.Failed() || !budget.Take()) return false;
        if (type == kPropEnd) break;
        ApplyLayerProperty(type, Cursor(bytes.first(payloadAt + length), payloadAt, false), layer);
    }
    layer.hierarchy = cursor.Offset();
    return !cursor.Failed();
}

// Whether the layer leaves part of the canvas uncovered or shows what is below.
bool SeeThrough(const Image& image, const Layer& layer) {
    if (layer.HasAlpha() || layer.opacity < 255) return true;
    return layer.x > 0 || layer.y > 0 || int64_t(layer.x) + layer.width < image.width ||
           int64_t(layer.y) + layer.height < image.height;
}

ReadOutcome Info(Bytes bytes, PictureInfo& info) {
    Image image;
    if (ReadOutcome outcome = ReadImage(bytes, image); outcome.status != ReadStatus::Decoded) {
        return outcome;
    }
    bool alpha = true;
    WalkBudget budget(bytes);
    for (std::size_t i = 0; i < image.layerCount; ++i) {
        Layer layer;
        if (!ReadLayer(bytes, image, i, budget, layer))
            return ReadOutcome::Refuse(text::kCorruptXcf);
        if (!layer.visible || layer.group) continue;
        if (!SeeThrough(image, layer)) alpha = false;
    }
    const int colours = image.baseType == kGrey ? 1 : 3;
    info = {image.width, image.height, colours + (alpha ? 1 : 0)};
    return ReadOutcome::Done();
}

// Run-length coded channel: n < 127: the next byte n + 1 times; 127: a 16-bit
// count, then the byte; n > 128: 256 - n literal bytes; 128: a 16-bit count of
// literal bytes.
bool DecodeRleChannel(Cursor& in, uint8_t* out, int stride, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const uint8_t* code = in.Take(1);
        if (code == nullptr) return false;
        const bool literal = *code >= 128;
        std::size_t length = literal ? 256 - std::size_t(*code) : std::size_t(*code) + 1;
        if (length == 128) {
            const uint8_t* wide = in.Take(2);
            if (wide == nullptr) return false;
            length = std::size_t(wide[0]) << 8 | wide[1];
        }
        if (length > count - done) return false;
        const uint8_t* data = in.Take(literal ? length : 1);
        if (data == nullptr) return false;
        for (std::size_t i = 0; i < length; ++i, ++done) out[done * stride] = data[literal ? i : 0];
    }
    return true;
}

#if IMAGELIB_WITH_ZLIB
// One inflater for the whole picture, started at the first zlib tile and reset
// for each.
class Inflater {
public:
    Inflater() = default;
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // False when zlib's state cannot be had (no memory).
    bool Start() {
        if (!ready_) {
            stream_.zalloc = ZlibAllocate;
            stream_.zfree = ZlibRelease;
            ready_ = inflateInit(&stream_) == Z_OK;
        }
        return ready_;
    }

    bool Inflate(Bytes in, uint8_t* out, std::size_t size) {
        if (inflateReset(&stream_) != Z_OK) return false;
        stream_.next_in = const_cast<Bytef*>(in.data());
        stream_.avail_in = uInt(std::min<std::size_t>(in.size(), 0xFFFFFFFFu));
        stream_.next_out = out;
        stream_.avail_out = uInt(size);
        const int status = inflate(&stream_, Z_FINISH);
        return (status == Z_STREAM_END || status == Z_OK || status == Z_BUF_ERROR) &&
               stream_.avail_out == 0;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};
#else
class Inflater {
public:
    bool Start() { return false; }
    bool Inflate(Bytes, uint8_t*, std::size_t) { return false; }
};
#endif

// What one decode needs beyond the target: a tile's pixels, and the inflater.
struct Work {
    Bytes bytes;
    const Image& image;
    Block tile;
    Inflater inflater;
    uint64_t workLeft = 0;
    WalkBudget walk;
};

struct TileSpot {
    int32_t x = 0, y = 0;  // where its top left pixel goes on the canvas
    int width = 0, height = 0;
};

// Decodes one tile's interleaved pixels, from `data` to where the next tile starts.
ReadOutcome DecodeTile(Work& work, Bytes data, int bytesPerPixel, std::size_t pixels) {
    uint8_t* tile = work.tile.get();
    const std::size_t size = pixels * bytesPerPixel;
    switch (work.image.compression) {
        case kNone:
            if (data.size() < size) return ReadOutcome::Refuse(text::kCorruptXcf);
            std::memcpy(tile, data.data(), size);
            return ReadOutcome::Done();
        case kRle: {
            Cursor in(data, 0, false);
            for (int channel = 0; channel < bytesPerPixel; ++channel) {
                if (!DecodeRleChannel(in, tile + channel, bytesPerPixel, pixels)) {
                    return ReadOutcome::Refuse(text::kCorruptXcf);
                }
            }
            return ReadOutcome::Done();
        }
        default:
            if (!work.inflater.Start()) {
#if IMAGELIB_WITH_ZLIB
                return ReadOutcome::Declined();
#else
                return ReadOutcome::Refuse(text::kXcfCompression);
#endif
            }
            if (!work.inflater.Inflate(data, tile, size))
                return ReadOutcome::Refuse(text::kCorruptXcf);
            return ReadOutcome::Done();
    }
}

struct Rgba {
    uint8_t r, g, b, a;
};

Rgba PixelOf(const Image& image, const Layer& layer, const uint8_t* p) {
    const uint8_t alpha = layer.HasAlpha() ? p[layer.BytesPerPixel() - 1] : 0xFF;
    switch (layer.type / 2) {
        case 0: return {p[0], p[1], p[2], alpha};
        case 1: return {p[0], p[0], p[0], alpha};
        default: {
            const uint8_t* rgb = image.colormap + 3 * p[0];
            return {rgb[0], rgb[1], rgb[2], alpha};
        }
    }
}

// Normal mode: the layer's pixel over the canvas's, both with straight alpha.
void Over(uint8_t* out, Rgba source, uint32_t opacity) {
    const uint32_t sourceAlpha = (source.a * opacity + 127) / 255;
    if (sourceAlpha == 0) return;
    const uint32_t below = out[3] * (255 - sourceAlpha);  // scaled by 255
    const uint32_t total = sourceAlpha * 255 + below;
    const auto mix = [&](uint8_t top, uint8_t bottom) {
        return uint8_t((top * sourceAlpha * 255 + bottom * below + total / 2) / total);
    };
    out[0] = mix(source.b, out[0]);
    out[1] = mix(source.g, out[1]);
    out[2] = mix(source.r, out[2]);
    out[3] = uint8_t((total + 127) / 255);
}

void CompositeTile(const Work& work, const Layer& layer, TileSpot spot, uint8_t* canvas,
                   int32_t pitch) {
    const int bytesPerPixel = layer.BytesPerPixel();
    for (int ty = 0; ty < spot.height; ++ty) {
        const int64_t y = int64_t(spot.y) + ty;
        if (y < 0 || y >= work.image.height) continue;
        uint8_t* row = canvas + std::ptrdiff_t(y) * pitch;
        for (int tx = 0; tx < spot.width; ++tx) {
            const int64_t x = int64_t(spot.x) + tx;
            if (x < 0 || x >= work.image.width) continue;
            const uint8_t* p =
                work.tile.get() + (std::size_t(ty) * spot.width + tx) * bytesPerPixel;
            Over(row + x * 4, PixelOf(work.image, layer, p), layer.opacity);
        }
    }
}

bool OutsideCanvas(const Image& image, TileSpot spot) {
    return int64_t(spot.x) + spot.width <= 0 || int64_t(spot.y) + spot.height <= 0 ||
           spot.x >= image.width || spot.y >= image.height;
}

// The first level's tile offsets follow its width and height.
ReadOutcome CompositeLayer(Work& work, const Layer& layer, uint8_t* canvas, int32_t pitch) {
    const bool wide = work.image.wideOffsets;
    if (layer.hierarchy >= work.bytes.size()) return ReadOutcome::Refuse(text::kCorruptXcf);
    Cursor hierarchy(work.bytes, std::size_t(layer.hierarchy), wide);
    const uint32_t width = hierarchy.U32(), height = hierarchy.U32(), depth = hierarchy.U32();
    const uint64_t levelAt = hierarchy.Offset();
    if (hierarchy.Failed() || levelAt >= work.bytes.size())
        return ReadOutcome::Refuse(text::kCorruptXcf);
    if (width != uint32_t(layer.width) || height != uint32_t(layer.height)) {
        return ReadOutcome::Refuse(text::kCorruptXcf);
    }
    if (depth != uint32_t(layer.BytesPerPixel())) return ReadOutcome::Refuse(text::kXcfPrecision);
    Cursor level(work.bytes, std::size_t(levelAt) + 8, wide);
    const int32_t columns = int32_t((width + kTileSide - 1) / kTileSide);
    const int32_t rows = int32_t((height + kTileSide - 1) / kTileSide);
    uint64_t tileAt = level.Offset();
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            const uint64_t nextAt = level.Offset();
            if (level.Failed() || tileAt == 0 || tileAt >= work.bytes.size() || !work.walk.Take()) {
                return ReadOutcome::Refuse(text::kCorruptXcf);
            }
            const TileSpot spot{
                int32_t(layer.x + int64_t(column) * kTileSide),
                int32_t(layer.y + int64_t(row) * kTileSide),
                int(std::min<int64_t>(kTileSide, width - int64_t(column) * kTileSide)),
                int(std::min<int64_t>(kTileSide, height - int64_t(row) * kTileSide))};
            const std::size_t pixels = std::size_t(spot.width) * spot.height;
            if (!OutsideCanvas(work.image, spot)) {
                if (pixels > work.workLeft) return ReadOutcome::Refuse(text::kCorruptXcf);
                work.workLeft -= pixels;
                const std::size_t end = nextAt > tileAt && nextAt <= work.bytes.size()
                                            ? std::size_t(nextAt)
                                            : work.bytes.size();
                const Bytes data =
                    work.bytes.subspan(std::size_t(tileAt), end - std::size_t(tileAt));
                const ReadOutcome tile = DecodeTile(work, data, layer.BytesPerPixel(), pixels);
                if (tile.status != ReadStatus::Decoded) return tile;
                CompositeTile(work, layer, spot, canvas, pitch);
            }
            tileAt = nextAt;
        }
    }
    return ReadOutcome::Done();
}

ReadOutcome Decode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    Image image;
    if (ReadOutcome outcome = ReadImage(bytes, image); outcome.status != ReadStatus::Decoded) {
        return outcome;
    }
    Work work{bytes, image, nullptr, {}, uint64_t(bytes.size()) * kWorkPerByte, WalkBudget(bytes)};
    if (image.layerCount > 0) {
        work.tile.reset(static_cast<uint8_t*>(imagelib::Allocate(kTileBytes)));
        if (!work.tile) return ReadOutcome::Declined();
    }
    int32_t pitch = 0;
    uint8_t* canvas = target.RowsWithRoom(image.width, image.height, &pitch);
    if (canvas == nullptr) return ReadOutcome::Declined();
    for (int32_t y = 0; y < image.height; ++y) {
        std::memset(canvas + std::ptrdiff_t(y) * pitch, 0, std::size_t(image.width) * 4);
    }
    for (std::size_t i = image.layerCount; i-- > 0;) {
        Layer layer;
        if (!ReadLayer(bytes, image, i, work.walk, layer))
            return ReadOutcome::Refuse(text::kCorruptXcf);
        if (!layer.visible || layer.group || layer.opacity == 0) continue;
        const ReadOutcome outcome = CompositeLayer(work, layer, canvas, pitch);
        if (outcome.status != ReadStatus::Decoded) return outcome;
    }
    return ReadOutcome::Done();
}

}  // namespace

extern const Reader kXcfReader;
const Reader kXcfReader = {"xcf", Matches, Info, Decode, 1024};

}  // namespace imagelib::decode
