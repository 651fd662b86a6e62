// The header walks' byte reader: its skip through JPEG entropy-coded data stops
// at the first 0xFF not followed by 0x00, wherever that falls against the blocks
// it checks at once, and passes every 0xFF 0x00 before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagelib/decode/byte_reader.h"

namespace {

using imagelib::decode::ByteReader;

// `length` bytes of entropy-coded data: 0xFF 0x00 pairs every few bytes, no marker.
std::vector<uint8_t> StuffedData(std::size_t length) {
    std::vector<uint8_t> data(length);
    for (std::size_t at = 0; at < length; ++at) data[at] = uint8_t(at * 37 % 251);
    for (std::size_t at = 3; at + 1 < length; at += 7) data[at] = 0xFF, data[at + 1] = 0x00;
    return data;
}

TEST(ByteReader, SkipToUnstuffedFFStopsAtTheFirstMarkerWhereverItLies) {
    // 0xD0 is a restart marker and 0xFF a fill byte: the walk reads on from both.
    for (const uint8_t second : {uint8_t{0xD9}, uint8_t{0xD0}, uint8_t{0xFF}})
        for (std::size_t at = 0; at < 200; ++at) {
            SCOPED_TRACE(testing::Message()
                         << "marker at " << at << ", second byte " << int(second));
            std::vector<uint8_t> data = StuffedData(at + 2 + at % 70);
            if (at > 0 && data[at - 1] == 0xFF) data[at - 1] = 0x12;  // no pair split by it
            data[at] = 0xFF;
            data[at + 1] = second;
            ByteReader in({data.data(), data.size()});
            in.SkipToUnstuffedFF();
            EXPECT_EQ(in.Get(), 0xFF);
            EXPECT_EQ(in.Get(), second);
        }
}

TEST(ByteReader, SkipToUnstuffedFFWithoutMarkerEndsAtTheEndOrALastFF) {
    for (const std::size_t length : {0, 1, 63, 64, 65, 66, 129, 1000}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data = StuffedData(length);
        ByteReader in({data.data(), data.size()});
        in.SkipToUnstuffedFF();
        EXPECT_EQ(in.Get(), -1);
        data.push_back(0xFF);  // a last 0xFF, with nothing after it, may start a marker
        ByteReader cut({data.data(), data.size()});
        cut.SkipToUnstuffedFF();
        EXPECT_EQ(cut.Get(), 0xFF);
        EXPECT_EQ(cut.Get(), -1);
    }
}

}  // namespace
