// ICO and CUR files: a directory of pictures of one icon, each a PNG file or a
// device-independent bitmap without file header whose height counts twice: its
// colour rows, then a 1-bit AND mask of the same size (1: transparent). The
// largest, deepest picture is read. The mask gives the alpha unless the colour rows
// carry one: a 32-bit picture whose alpha is zero throughout has none (old icons
// leave it so and rely on the mask).
#include <algorithm>
#include <cstring>

#include "imagelib/core/texts.h"
#include "imagelib/decode/bmp_dib.h"
#include "imagelib/decode/reader.h"
#include "imagelib/decode/reader_table.h"

namespace imagelib::decode {
extern const Reader kIcoReader;

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint16_t Get16(Bytes bytes, std::size_t at) {
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}
uint32_t Get32(Bytes bytes, std::size_t at) {
    return uint32_t(Get16(bytes, at)) | uint32_t(Get16(bytes, at + 2)) << 16;
}

bool IsPng(Bytes entry) {
    return entry.size() >= sizeof kPngSignature &&
           std::memcmp(entry.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// The directory's word, and the first entry's reserved byte and data place, which
// keep a headerless file (a TGA starts 00 00 02 00) from passing for a cursor.
bool IcoMatches(Bytes head) {
    if (head.size() < kDirectorySize + kEntrySize) return false;
    const uint16_t type = Get16(head, 2);
    const uint16_t count = Get16(head, 4);
    if (Get16(head, 0) != 0 || (type != 1 && type != 2) || count == 0) return false;
    const std::size_t entry = kDirectorySize;
    if (head[entry + 3] != 0 || Get32(head, entry + 8) == 0) return false;
    if (type == 1 && Get16(head, entry + 4) > 1) return false;  // planes
    return Get32(head, entry + 12) >= kDirectorySize + kEntrySize * count;
}

// Bits per pixel as the picture's own header gives them (a cursor's directory
// holds its hot spot there instead).
int DepthOf(Bytes picture) {
    if (IsPng(picture)) {
        if (picture.size() < 26) return 0;
        static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
        const uint8_t colourType = picture[25];
        return colourType < 7 ? picture[24] * kSamples[colourType] : 0;
    }
    return picture.size() >= 16 ? Get16(picture, 14) : 0;
}

// The largest, deepest picture whose bytes start inside the file (a cut picture
// keeps the bytes there are); empty when there is none.
Bytes ChoosePicture(Bytes bytes) {
    if (bytes.size() < kDirectorySize) return {};
    const std::size_t count = Get16(bytes, 4);
    Bytes best;
    uint64_t bestScore = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kDirectorySize + i * kEntrySize;
        if (entry + kEntrySize > bytes.size()) break;
        const uint32_t size = Get32(bytes, entry + 8);
        const uint32_t offset = Get32(bytes, entry + 12);
        if (size == 0 || offset >= bytes.size()) continue;
        const Bytes picture =
            bytes.subspan(offset, std::min<std::size_t>(size, bytes.size() - offset));
        const uint64_t width = bytes[entry] == 0 ? 256 : bytes[entry];
        const uint64_t height = bytes[entry + 1] == 0 ? 256 : bytes[entry + 1];
        const uint64_t score = (width * height) << 8 | uint64_t(DepthOf(picture) & 0xFF);
        if (best.empty() || score > bestScore) {
            best = picture;
            bestScore = score;
        }
    }
    return best;
}

const Reader* PngReaderFor(Bytes picture) {
    const Reader* reader = FindReader(picture.first(std::min(picture.size(), kSniffBytes)));
    return reader == &kIcoReader ? nullptr : reader;
}

// The bitmap of an icon picture: its header's height covers the AND mask too.
const char* ReadIconDib(Bytes picture, bmp::Dib& dib) {
    if (const char* why = bmp::ReadDib(picture, 0, 0, dib)) return why;
    dib.height /= 2;
    return dib.height == 0 ? text::kCorruptIco : nullptr;
}

ReadOutcome IcoInfo(Bytes bytes, PictureInfo& info) {
    const Bytes picture = ChoosePicture(bytes);
    if (picture.empty()) return ReadOutcome::Refuse(text::kCorruptIco);
    if (IsPng(picture)) {
        const Reader* reader = PngReaderFor(picture);
        return reader ? reader->info(picture, info) : ReadOutcome::Refuse(text::kCorruptIco);
    }
    bmp::Dib dib;
    if (const char* why = ReadIconDib(picture, dib)) return ReadOutcome::Refuse(why);
    info = {dib.width, dib.height, 4};
    return ReadOutcome::Done();
}

// Passes the rows on and keeps where they are, for the AND mask.
class RowsKept final : public ImageTarget {
public:
    explicit RowsKept(ImageTarget& target) : target_(target) {}
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* rowPitch, std::size_t room,
                          std::size_t* roomGiven) override {
        rows = target_.RowsWithRoom(width, height, rowPitch, room, roomGiven);
        pitch = *rowPitch;
        return rows;
    }
    uint8_t* rows = nullptr;
    int32_t pitch = 0;

private:
    ImageTarget& target_;
};

// Alpha from the AND mask (bits past the end of a cut file read as 0: opaque).
void ApplyAndMask(Bytes picture, const bmp::Dib& dib, std::size_t maskStart, const RowsKept& out) {
    const uint64_t stride = (uint64_t(dib.width) + 31) / 32 * 4;
    for (int64_t row = 0; row < dib.height; ++row) {
        uint8_t* pixel = bmp::RowFor(dib, out.rows, out.pitch, row);
        const uint64_t start = maskStart + uint64_t(row) * stride;
        for (int32_t x = 0; x < dib.width; ++x, pixel += 4) {
            const uint64_t at = start + uint64_t(x) / 8;
            const bool transparent = at < picture.size() && (picture[at] >> (7 - x % 8) & 1) != 0;
            pixel[3] = transparent ? 0 : 255;
        }
    }
}

ReadOutcome DecodeIconDib(Bytes picture, ImageTarget& target) {
    bmp::Dib dib;
    if (const char* why = ReadIconDib(picture, dib)) return ReadOutcome::Refuse(why);
    const std::size_t pixelStart = bmp::PackedPixelStart(dib);
    RowsKept rows(target);
    bool alphaKept = false;
    const ReadOutcome outcome = bmp::DecodeDib(picture, dib, pixelStart, rows, &alphaKept);
    // A run-length picture's mask would follow data of unknown length: its alpha
    // is where its codes drew.
    if (outcome.status == ReadStatus::Decoded && !alphaKept && dib.coding == bmp::Coding::Plain)
        ApplyAndMask(picture, dib, pixelStart + dib.Stride() * uint64_t(dib.height), rows);
    return outcome;
}

ReadOutcome IcoDecode(Bytes bytes, const PictureInfo& info, ImageTarget& target) {
    const Bytes picture = ChoosePicture(bytes);
    if (picture.empty()) return ReadOutcome::Refuse(text::kCorruptIco);
    if (!IsPng(picture)) return DecodeIconDib(picture, target);
    const Reader* reader = PngReaderFor(picture);
    return reader ? reader->decode(picture, info, target) : ReadOutcome::Refuse(text::kCorruptIco);
}

}  // namespace

// The budget of the PNG pictures an icon may hold (deflate's best on 1-bit pixels).
extern const Reader kIcoReader = {"ico", IcoMatches, IcoInfo, IcoDecode, 8448};

}  // namespace imagelib::decode
