// Binary PGM and PPM of 8-bit samples, row by row, their header read as stb_image
// reads it (white space and comments between the numbers, one byte after the last).
#include <cstddef>
#include <cstdint>

#include "imagelib/decode/in_order_rows.h"
#include "imagelib/decode/stb_cursor.h"
#include "imagelib/decode/stb_layouts_in_bands.h"

namespace imagelib::decode {
namespace {

bool IsSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void SkipSpace(StbCursor& in, int& c) {
    for (;;) {
        while (!in.AtEnd() && IsSpace(c)) c = in.Get();
        if (in.AtEnd() || c != '#') return;
        while (!in.AtEnd() && c != '\n' && c != '\r') c = in.Get();
    }
}

int64_t Number(StbCursor& in, int& c) {
    int64_t value = 0;
    for (; !in.AtEnd() && c >= '0' && c <= '9' && value <= INT32_MAX; c = in.Get())
        value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::optional<ReadOutcome> DecodePnmInBands(Bytes bytes, const PictureInfo& info,
                                            ImageTarget& target) {
    StbCursor in(bytes);
    if (in.Get() != 'P') return std::nullopt;
    const int kind = in.Get();
    if (kind != '5' && kind != '6') return std::nullopt;
    const int channels = kind == '6' ? 3 : 1;
    int c = in.Get();
    int64_t numbers[3];
    for (int64_t& number : numbers) {
        SkipSpace(in, c);
        number = Number(in, c);
    }
    if (numbers[0] != info.width || numbers[1] != info.height || numbers[2] > 255)
        return std::nullopt;
    // stb copies nothing of data cut short: such a file is left to it.
    const std::size_t rowBytes = std::size_t(info.width) * std::size_t(channels);
    if (rowBytes == 0 || (bytes.size() - in.At()) / rowBytes < std::size_t(info.height))
        return std::nullopt;
    InOrderRows rows(target, RowOrder::TopDown);
    if (!rows.Start(info.width, info.height)) return ReadOutcome::Declined();
    const uint8_t* data = bytes.data() + in.At();
    for (int32_t y = 0; y < info.height; ++y, data += rowBytes) {
        uint8_t* out = rows.Next();
        for (int32_t x = 0; x < info.width; ++x, out += 4) {
            const uint8_t* sample = data + std::size_t(x) * std::size_t(channels);
            out[0] = sample[channels == 3 ? 2 : 0];
            out[1] = sample[channels == 3 ? 1 : 0];
            out[2] = sample[0];
            out[3] = 255;
        }
    }
    rows.Finish();
    return ReadOutcome::Done();
}

}  // namespace imagelib::decode
