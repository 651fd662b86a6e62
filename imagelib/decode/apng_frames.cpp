// Animated PNG. Each frame's data (the IDAT chunks for a first frame that is also
// the default image, fdAT chunks after it) is put together with the file's IHDR,
// PLTE and tRNS into a PNG of the frame's own size, decoded by the PNG reader, and
// composited onto the canvas as its fcTL says (blend: source or over; disposal:
// none, background or previous).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/crc32.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/animation.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/work_meter.h"

namespace imagelib::decode {
namespace {

constexpr const char* kCorruptApng = text::kCorruptApng;
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

constexpr uint32_t Tag(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

uint32_t Big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}
uint32_t Big16(const uint8_t* at) {
    return uint32_t(at[0]) << 8 | at[1];
}

struct Chunk {
    uint32_t type = 0;
    Bytes data;
    Bytes whole;  // length, type, data and CRC
};

// The chunk at `at`, moving `at` past it; false at the end or for a chunk that is
// cut or whose CRC does not match.
bool NextChunk(Bytes file, std::size_t& at, Chunk& chunk) {
    if (file.size() - at < 12) return false;
    const uint32_t length = Big32(&file[at]);
    if (length > file.size() - at - 12) return false;
    chunk.type = Big32(&file[at + 4]);
    chunk.data = file.subspan(at + 8, length);
    chunk.whole = file.subspan(at, length + 12);
    const uint32_t crc = Crc32End(Crc32Add(Crc32Begin(), &file[at + 4], length + 4));
    at += length + 12;
    return crc == Big32(chunk.whole.data() + length + 8);
}

enum Dispose : uint8_t { kDisposeNone = 0, kDisposeBackground = 1, kDisposePrevious = 2 };
enum Blend : uint8_t { kBlendSource = 0, kBlendOver = 1 };

struct FrameControl {
    uint32_t width = 0, height = 0, left = 0, top = 0;
    int32_t delayMs = 0;
    uint8_t dispose = kDisposeNone, blend = kBlendSource;
    std::vector<Bytes> data;  // the frame's zlib stream, in pieces
};

struct Apng {
    Bytes header;   // IHDR's 13 bytes
    Bytes palette;  // the PLTE chunk, whole (length, type, data, CRC), or empty
    Bytes alpha;    // the tRNS chunk, whole, or empty
    uint32_t plays = 0;
    std::vector<FrameControl> frames;
    bool animated = false;
};

int32_t DelayMs(uint32_t numerator, uint32_t denominator) {
    if (denominator == 0) denominator = 100;  // the format's rule: hundredths
    return int32_t(std::min<uint64_t>(uint64_t(numerator) * 1000 / denominator, INT32_MAX));
}

bool ReadFrameControl(Bytes data, const Apng& apng, FrameControl& frame) {
    if (data.size() != 26) return false;
    frame.width = Big32(&data[4]);
    frame.height = Big32(&data[8]);
    frame.left = Big32(&data[12]);
    frame.top = Big32(&data[16]);
    frame.delayMs = DelayMs(Big16(&data[20]), Big16(&data[22]));
    frame.dispose = data[24];
    frame.blend = data[25];
    const uint64_t canvasWidth = Big32(&apng.header[0]), canvasHeight = Big32(&apng.header[4]);
    return frame.width > 0 && frame.height > 0 && frame.dispose <= kDisposePrevious &&
           frame.blend <= kBlendOver && uint64_t(frame.left) + frame.width <= canvasWidth &&
           uint64_t(frame.top) + frame.height <= canvasHeight;
}

// A PLTE or tRNS chunk kept to be copied into every frame's PNG: at most one of
// each, before the image data, and no longer than the format allows (a palette of
// 256 entries, one alpha for each), so that what each frame copies stays small.
bool KeepShared(const Chunk& chunk, bool sawImageData, Bytes& kept) {
    const std::size_t longest = chunk.type == Tag("PLTE") ? 3 * 256 : 256;
    if (!kept.empty() || sawImageData || chunk.data.size() > longest) return false;
    kept = chunk.whole;
    return true;
}

// Reads the chunks; false for a file that is no well-formed APNG. The header is
// the first chunk and comes once: the frames' controls are checked against it.
bool Parse(Bytes file, Apng& apng) {
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
    std::size_t at = 8;
    Chunk chunk;
    if (!NextChunk(file, at, chunk) || chunk.type != Tag("IHDR") || chunk.data.size() != 13)
        return false;
    apng.header = chunk.data;
    bool sawImageData = false;
    while (NextChunk(file, at, chunk)) {
        switch (chunk.type) {
            case Tag("IHDR"): return false;
            case Tag("acTL"):
                if (chunk.data.size() != 8 || sawImageData) return false;
                apng.animated = true;
                apng.plays = Big32(&chunk.data[4]);
                break;
            case Tag("PLTE"):
                if (!KeepShared(chunk, sawImageData, apng.palette)) return false;
                break;
            case Tag("tRNS"):
                if (!KeepShared(chunk, sawImageData, apng.alpha)) return false;
                break;
            case Tag("fcTL"):
                if (!ReadFrameControl(chunk.data, apng, apng.frames.emplace_back())) return false;
                break;
            case Tag("IDAT"):
                sawImageData = true;
                // The default image is the first frame only when an fcTL came before it.
                if (apng.frames.size() == 1) apng.frames[0].data.push_back(chunk.data);
                break;
            case Tag("fdAT"):
                if (apng.frames.empty() || chunk.data.size() < 4) return false;
                apng.frames.back().data.push_back(chunk.data.subspan(4));
                break;
            case Tag("IEND"): return apng.animated && !apng.frames.empty();
            default: break;
        }
    }
    return false;
}

void AppendChunk(std::vector<uint8_t>& png, uint32_t type, const std::vector<Bytes>& pieces) {
    std::size_t length = 0;
    for (Bytes piece : pieces) length += piece.size();
    const std::size_t start = png.size();
    const uint8_t head[8] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                             uint8_t(length),       uint8_t(type >> 24),   uint8_t(type >> 16),
                             uint8_t(type >> 8),    uint8_t(type)};
    png.insert(png.end(), head, head + 8);
    for (Bytes piece : pieces) png.insert(png.end(), piece.begin(), piece.end());
    const uint32_t crc = Crc32End(Crc32Add(Crc32Begin(), png.data() + start + 4, length + 4));
    const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8),
                             uint8_t(crc)};
    png.insert(png.end(), tail, tail + 4);
}

// A PNG of the frame alone: the file's header at the frame's size, its palette
// and transparency, and the frame's data as one IDAT.
std::vector<uint8_t> FramePng(const Apng& apng, const FrameControl& frame) {
    std::vector<uint8_t> png(kSignature, kSignature + 8);
    uint8_t header[13];
    std::memcpy(header, apng.header.data(), 13);
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(frame.width >> (24 - 8 * i));
        header[4 + i] = uint8_t(frame.height >> (24 - 8 * i));
    }
    AppendChunk(png, Tag("IHDR"), {Bytes(header, 13)});
    for (Bytes chunk : {apng.palette, apng.alpha})
        png.insert(png.end(), chunk.begin(), chunk.end());
    AppendChunk(png, Tag("IDAT"), frame.data);
    AppendChunk(png, Tag("IEND"), {});
    CountWork(png.size());
    return png;
}

using Block = std::unique_ptr<uint8_t, BlockReleaser>;

// The decoded frame, B, G, R, A rows packed, in a block of its own.
class FramePixels final : public ImageTarget {
public:
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t,
                          std::size_t*) override {
        if (uint32_t(width) != expectedWidth || uint32_t(height) != expectedHeight) return nullptr;
        pixels.reset(static_cast<uint8_t*>(Allocate(std::size_t(width) * std::size_t(height) * 4)));
        *pitch = width * 4;
        return pixels.get();
    }
    uint32_t expectedWidth = 0, expectedHeight = 0;
    Block pixels;
};

// Source over destination, straight (not premultiplied) alpha; `weight` is the
// destination's share in 255ths squared, `total` the result's alpha in the same.
uint8_t Over(uint32_t source, uint32_t alpha, uint32_t dest, uint32_t weight, uint32_t total) {
    return uint8_t((source * alpha * 255 + dest * weight + total / 2) / total);
}

// Composites the frame's B, G, R, A pixels onto the canvas.
void Composite(uint8_t* canvas, int32_t pitch, const FrameControl& frame, const uint8_t* pixels) {
    for (uint32_t y = 0; y < frame.height; ++y) {
        uint8_t* dest = canvas + std::size_t(frame.top + y) * pitch + std::size_t(frame.left) * 4;
        const uint8_t* source = pixels + std::size_t(y) * frame.width * 4;
        if (frame.blend == kBlendSource) {
            std::memcpy(dest, source, std::size_t(frame.width) * 4);
            continue;
        }
        for (uint32_t x = 0; x < frame.width; ++x, dest += 4, source += 4) {
            const uint32_t alpha = source[3];
            if (alpha == 255 || dest[3] == 0) {
                std::memcpy(dest, source, 4);
            } else if (alpha != 0) {
                const uint32_t weight = dest[3] * (255 - alpha);
                const uint32_t total = alpha * 255 + weight;
                for (int c = 0; c < 3; ++c)
                    dest[c] = Over(source[c], alpha, dest[c], weight, total);
                dest[3] = uint8_t((total + 127) / 255);
            }
        }
    }
}

void ClearRegion(uint8_t* canvas, int32_t pitch, const FrameControl& frame) {
    for (uint32_t y = 0; y < frame.height; ++y)
        std::memset(canvas + std::size_t(frame.top + y) * pitch + std::size_t(frame.left) * 4, 0,
                    std::size_t(frame.width) * 4);
}

ReadOutcome DecodeFrame(const Apng& apng, const FrameControl& frame, FramePixels& target) {
    const std::vector<uint8_t> png = FramePng(apng, frame);
    target.expectedWidth = frame.width;
    target.expectedHeight = frame.height;
    return DecodeInto(Bytes(png.data(), png.size()), target);
}

// Each frame decoded on its own and composited onto the caller's canvas; the
// last frame's disposal is done before the next is drawn.
class ApngSource final : public FrameSource {
public:
    explicit ApngSource(Apng apng) : apng_(std::move(apng)) {
        const uint32_t width = Big32(&apng_.header[0]), height = Big32(&apng_.header[4]);
        // A frame's own pixels, and the canvas under one disposed to the previous.
        uint64_t largest = 0;
        bool saves = false;
        for (const FrameControl& frame : apng_.frames) {
            largest = std::max(largest, uint64_t(frame.width) * frame.height * 4);
            saves |= frame.dispose == kDisposePrevious;
        }
        info_ = AnimationInfo{int32_t(width), int32_t(height),
                              int32_t(std::min<uint32_t>(apng_.plays, INT32_MAX)),
                              int64_t(apng_.frames.size()), largest * (saves ? 2 : 1)};
    }

    ReadOutcome Next(uint8_t* canvas, int32_t pitch, int32_t* delayMs, bool* ended) override {
        *delayMs = 0;
        *ended = next_ == apng_.frames.size();
        if (*ended) return ReadOutcome::Done();
        if (next_ == 0) ClearRegion(canvas, pitch, FullCanvas());
        Dispose(canvas, pitch);
        FrameControl frame = apng_.frames[next_];
        if (next_ == 0 && frame.dispose == kDisposePrevious) frame.dispose = kDisposeBackground;
        FramePixels pixels;
        const ReadOutcome decoded = DecodeFrame(apng_, frame, pixels);
        if (decoded.status != ReadStatus::Decoded) return decoded;
        if (frame.dispose == kDisposePrevious && !Save(canvas, pitch, frame))
            return ReadOutcome::Declined();
        Composite(canvas, pitch, frame, pixels.pixels.get());
        last_ = frame;
        ++next_;
        *delayMs = frame.delayMs;
        return ReadOutcome::Done();
    }

private:
    FrameControl FullCanvas() const {
        FrameControl whole;
        whole.width = uint32_t(info_.width);
        whole.height = uint32_t(info_.height);
        return whole;
    }

    // The canvas under a frame to be restored to the previous.
    bool Save(const uint8_t* canvas, int32_t pitch, const FrameControl& frame) {
        const std::size_t bytes = std::size_t(frame.width) * frame.height * 4;
        if (bytes > savedBytes_) {
            saved_.reset(static_cast<uint8_t*>(Allocate(bytes)));
            savedBytes_ = saved_ ? bytes : 0;
            if (!saved_) return false;
        }
        for (uint32_t y = 0; y < frame.height; ++y)
            std::memcpy(saved_.get() + std::size_t(y) * frame.width * 4,
                        canvas + std::size_t(frame.top + y) * pitch + std::size_t(frame.left) * 4,
                        std::size_t(frame.width) * 4);
        return true;
    }

    void Dispose(uint8_t* canvas, int32_t pitch) {
        if (next_ == 0) return;
        const FrameControl& frame = last_;
        if (frame.dispose == kDisposeBackground) ClearRegion(canvas, pitch, frame);
        if (frame.dispose != kDisposePrevious) return;
        for (uint32_t y = 0; y < frame.height; ++y)
            std::memcpy(canvas + std::size_t(frame.top + y) * pitch + std::size_t(frame.left) * 4,
                        saved_.get() + std::size_t(y) * frame.width * 4,
                        std::size_t(frame.width) * 4);
    }

    Apng apng_;
    std::size_t next_ = 0;
    FrameControl last_;
    Block saved_;
    std::size_t savedBytes_ = 0;
};

ReadOutcome OpenApng(Bytes file, SourcePtr& source) {
    Apng apng;
    if (!Parse(file, apng)) return ReadOutcome::Refuse(kCorruptApng);
    const uint32_t width = Big32(&apng.header[0]), height = Big32(&apng.header[4]);
    const FrameControl& first = apng.frames.front();
    if (first.left != 0 || first.top != 0 || first.width != width || first.height != height)
        return ReadOutcome::Refuse(kCorruptApng);
    for (FrameControl& frame : apng.frames) frame.data.shrink_to_fit();
    source = MakeSource<ApngSource>(std::move(apng));
    return source ? ReadOutcome::Done() : ReadOutcome::Declined();
}

// An acTL chunk before the first IDAT marks an animated PNG.
bool IsApng(Bytes file) {
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
    std::size_t at = 8;
    Chunk chunk;
    while (NextChunk(file, at, chunk)) {
        if (chunk.type == Tag("acTL")) return true;
        if (chunk.type == Tag("IDAT")) return false;
    }
    return false;
}

}  // namespace

extern const AnimationReader kApngAnimationReader{"png", IsApng, OpenApng};

}  // namespace imagelib::decode
