// What the encoders read: every caller layout in every channel count and sample
// order it is read in, rows made in pieces as small as the file writer's room can
// be, and memory that takes over an encoder's block before more bytes follow it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/encode/byte_sink.h"
#include "imagelib/encode/row_source.h"
#include "imagelib/encode/row_stream.h"

namespace {

using imagelib::PixelRows;
using imagelib::encode::PixelLayout;
using imagelib::encode::RowSource;
using imagelib::encode::SampleOrder;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSlack = 0xEE;  // the bytes past each source row, never read

// Two rows of two pixels, `bytes` bytes each, at a pitch with slack after each row.
PixelRows TwoByTwo(Bytes& storage, const Bytes& pixels, int32_t bytes) {
    const int32_t pitch = 2 * bytes + 3;
    storage.assign(std::size_t(pitch) * 2, kSlack);
    for (int32_t y = 0; y < 2; ++y)
        std::memcpy(&storage[std::size_t(y) * pitch], &pixels[std::size_t(y) * 2 * bytes],
                    std::size_t(2 * bytes));
    return {storage.data(), 2, 2, pitch, bytes};
}

struct ReadCase {
    const char* name;
    PixelLayout layout;
    int32_t bytes, channels;
    SampleOrder order;
    Bytes source, expected;
};

const Bytes kFour = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

const ReadCase kReadCases[] = {
    {"bgra as rgba",
     PixelLayout::Bgra,
     4,
     4,
     SampleOrder::Rgb,
     kFour,
     {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
    {"bgra as bgra", PixelLayout::Bgra, 4, 4, SampleOrder::Bgr, kFour, kFour},
    {"bgra as rgb",
     PixelLayout::Bgra,
     4,
     3,
     SampleOrder::Rgb,
     kFour,
     {3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13}},
    {"bgra as bgr",
     PixelLayout::Bgra,
     4,
     3,
     SampleOrder::Bgr,
     kFour,
     {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}},
    {"rgba as rgba", PixelLayout::Rgba, 4, 4, SampleOrder::Rgb, kFour, kFour},
    {"rgba as rgb",
     PixelLayout::Rgba,
     4,
     3,
     SampleOrder::Rgb,
     kFour,
     {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}},
    {"rgba as bgra",
     PixelLayout::Rgba,
     4,
     4,
     SampleOrder::Bgr,
     kFour,
     {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
    {"grey", PixelLayout::Grey, 1, 1, SampleOrder::Rgb, {0, 128, 200, 255}, {0, 128, 200, 255}},
    {"grey as rgb",
     PixelLayout::Grey,
     1,
     3,
     SampleOrder::Bgr,
     {0, 128, 200, 255},
     {0, 0, 0, 128, 128, 128, 200, 200, 200, 255, 255, 255}},
    {"grey and alpha",
     PixelLayout::GreyAlpha,
     2,
     2,
     SampleOrder::Rgb,
     {1, 2, 3, 4, 5, 6, 7, 8},
     {1, 2, 3, 4, 5, 6, 7, 8}},
    // Native 16-bit words (little-endian here): red, green, blue, white.
    {"5-6-5 as rgb",
     PixelLayout::Rgb565,
     2,
     3,
     SampleOrder::Rgb,
     {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF},
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
    {"5-6-5 as bgr",
     PixelLayout::Rgb565,
     2,
     3,
     SampleOrder::Bgr,
     {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84},
     {0, 0, 255, 0, 255, 0, 255, 0, 0, 132, 130, 132}},
};

TEST(RowSource, ReadsEveryLayoutInEveryOrder) {
    for (const ReadCase& test : kReadCases) {
        if (test.layout == PixelLayout::Rgb565 && std::endian::native != std::endian::little)
            continue;  // the fixture's words are written little-endian
        Bytes storage;
        const RowSource rows(TwoByTwo(storage, test.source, test.bytes), test.layout,
                             test.channels);
        // Whole rows at a pitch of their own, the guard after each row untouched.
        const std::size_t rowBytes = rows.RowBytes(), pitch = rowBytes + 1;
        Bytes read(pitch * 2, 0x5A);
        rows.Read(0, 2, read.data(), pitch, test.order);
        Bytes packed;
        for (int32_t y = 0; y < 2; ++y) {
            packed.insert(packed.end(), read.begin() + y * pitch,
                          read.begin() + y * pitch + rowBytes);
            EXPECT_EQ(read[y * pitch + rowBytes], 0x5A) << test.name;
        }
        EXPECT_EQ(packed, test.expected) << test.name;
        // The last pixel alone.
        Bytes last(std::size_t(test.channels));
        rows.ReadSpan(1, 1, 1, last.data(), test.order);
        EXPECT_EQ(last, Bytes(test.expected.end() - test.channels, test.expected.end()))
            << test.name;
        // Colour with alpha made opaque where the source has none.
        if (test.channels >= 3) {
            Bytes opaque(16);
            rows.ReadOpaque(0, 2, opaque.data(), 8, test.order);
            for (std::size_t pixel = 0; pixel < 4; ++pixel)
                for (std::size_t i = 0; i < 4; ++i)
                    EXPECT_EQ(opaque[pixel * 4 + i],
                              i < 3                ? test.expected[pixel * test.channels + i]
                              : test.channels == 4 ? test.expected[pixel * 4 + 3]
                                                   : 255)
                        << test.name << " opaque pixel " << pixel;
        }
        // The rows themselves only where they are what a read makes.
        const PixelRows direct = rows.Direct(test.order);
        EXPECT_EQ(direct.pixels != nullptr,
                  test.source == test.expected && test.bytes == test.channels)
            << test.name;
    }
}

// A source of w x h 4-byte pixels, a byte of slack after each row.
struct Picture {
    Picture(int32_t width, int32_t height) : bytes(std::size_t(width * 4 + 1) * height) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + i / 251);
        rows = {bytes.data(), width, height, width * 4 + 1, 4};
    }
    Bytes bytes;
    PixelRows rows;
};

Bytes Streamed(const RowSource& rows, bool bottomUp, std::size_t padding, std::size_t room) {
    imagelib::encode::RowStream stream(rows, SampleOrder::Bgr, bottomUp, padding);
    Bytes out;
    Bytes piece(room);
    for (std::size_t made; (made = stream(piece.data(), room)) > 0;) {
        EXPECT_LE(made, room);
        out.insert(out.end(), piece.begin(), piece.begin() + made);
    }
    EXPECT_EQ(out.size(), stream.Size());
    return out;
}

// Every room from one pixel up gives the bytes of one whole-file room: rows in
// the file's order, each followed by its padding of zeros.
TEST(RowStream, PiecesOfAnyRoomMakeTheSameBytes) {
    const Picture picture(7, 5);
    for (const int32_t channels : {3, 4})
        for (const bool bottomUp : {false, true})
            for (const std::size_t padding : {std::size_t{0}, std::size_t{3}}) {
                const RowSource rows(picture.rows, PixelLayout::Bgra, channels);
                Bytes expected;
                for (int32_t i = 0; i < 5; ++i) {
                    Bytes row(rows.RowBytes());
                    rows.Read(bottomUp ? 4 - i : i, 1, row.data(), row.size(), SampleOrder::Bgr);
                    expected.insert(expected.end(), row.begin(), row.end());
                    expected.insert(expected.end(), padding, 0);
                }
                for (std::size_t room = 4; room <= expected.size() + 1; ++room)
                    ASSERT_EQ(Streamed(rows, bottomUp, padding, room), expected)
                        << channels << bottomUp << padding << " room " << room;
            }
}

void ReleaseBlock(void* block) {
    imagelib::Release(block);
}

imagelib::encode::EncodedBytes Block(const char* text) {
    void* block = imagelib::Allocate(std::strlen(text));
    std::memcpy(block, text, std::strlen(text));
    return {block, std::strlen(text), ReleaseBlock};
}

std::string Text(const imagelib::encode::EncodedBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.Data()), bytes.Size()};
}

// An encoder's block is taken over, not copied, while it is all there is; bytes
// put before or after it keep their order.
TEST(MemorySink, KeepsTheOrderOfBlocksAndPieces) {
    {
        imagelib::encode::MemorySink sink;
        imagelib::encode::EncodedBytes block = Block("whole");
        const uint8_t* at = block.Data();
        ASSERT_TRUE(sink.PutEncoded(std::move(block)));
        const imagelib::encode::EncodedBytes file = sink.Finish();
        EXPECT_EQ(file.Data(), at);
        EXPECT_EQ(Text(file), "whole");
    }
    {
        imagelib::encode::MemorySink sink;
        ASSERT_TRUE(sink.PutEncoded(Block("first ")));
        ASSERT_TRUE(sink.Put("second ", 7));
        ASSERT_TRUE(sink.PutEncoded(Block("third")));
        EXPECT_EQ(Text(sink.Finish()), "first second third");
    }
    {
        imagelib::encode::MemorySink sink;
        ASSERT_TRUE(sink.Put("head ", 5));
        const Picture picture(300, 40);  // more than the sink's room for made pieces
        const RowSource rows(picture.rows, PixelLayout::Bgra, 3);
        imagelib::encode::RowStream stream(rows, SampleOrder::Bgr, false, 0);
        ASSERT_TRUE(sink.PutMade(stream.Size(), stream));
        const std::string file = Text(sink.Finish());
        ASSERT_EQ(file.size(), 5 + rows.RowBytes() * 40);
        EXPECT_EQ(file.substr(0, 5), "head ");
        const Bytes streamed = Streamed(rows, false, 0, 1 << 20);
        EXPECT_EQ(file.substr(5), std::string(streamed.begin(), streamed.end()));
    }
}

}  // namespace
