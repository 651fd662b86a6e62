// The PCX reader on pictures from ppmtopcx and ImageMagick (every layout they
// write), on hand-made headers for the rest, and on damaged and lying bytes.
#include <cstring>

#include "support/reader_test_support.h"

namespace imagelib::decode {
extern const Reader kPcxReader;
}

namespace {

using namespace reader_test;
const Reader& reader = imagelib::decode::kPcxReader;

TEST(PcxReader, DecodesEveryFixtureToItsSource) {
    const std::vector<Fixture> fixtures = Fixtures("pcx_");
    ASSERT_GE(fixtures.size(), 11u);
    for (const Fixture& f : fixtures) ExpectFixture(reader, f);
}

// A header for `width` × `height` pixels of `bits` × `planes`, RLE coded or not.
Data Header(int width, int height, int bits, int planes, int bytesPerLine, bool rle = true) {
    Data h(128, 0);
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = rle ? 1 : 0;
    h[3] = uint8_t(bits);
    h[8] = uint8_t(width - 1);
    h[9] = uint8_t((width - 1) >> 8);
    h[10] = uint8_t(height - 1);
    h[11] = uint8_t((height - 1) >> 8);
    h[65] = uint8_t(planes);
    h[66] = uint8_t(bytesPerLine);
    h[67] = uint8_t(bytesPerLine >> 8);
    return h;
}

TEST(PcxReader, ReadsUncodedLinesAndGreyWithoutEndPalette) {
    // 3 × 2, 8 bits, no RLE, lines padded to 4 bytes; no palette at the end: grey.
    Data bytes = Header(3, 2, 8, 1, 4, false);
    for (uint8_t v : {0xC1, 0x10, 0xFF, 0x00, 0x20, 0x30, 0x40, 0x00}) bytes.push_back(v);
    PictureTarget target;
    ASSERT_EQ(Decode(reader, View(bytes), target).status, ReadStatus::Decoded);
    PictureInfo info;
    ASSERT_EQ(reader.info(View(bytes), info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(target.At(0, 0)[0], 0xC1);  // a byte with both top bits is a value here
    EXPECT_EQ(target.At(2, 0)[1], 0xFF);
    EXPECT_EQ(target.At(1, 1)[2], 0x30);
    EXPECT_EQ(target.At(2, 1)[3], 0xFF);
}

TEST(PcxReader, RunsGoOnIntoTheNextLine) {
    // 2 × 2 of 8 bits with 2-byte lines: one run of 4 fills both lines.
    Data bytes = Header(2, 2, 8, 1, 2);
    for (uint8_t v : {0xC4, 0x07}) bytes.push_back(v);
    PictureTarget target;
    ASSERT_EQ(Decode(reader, View(bytes), target).status, ReadStatus::Decoded);
    EXPECT_EQ(target.At(1, 1)[0], 7);
}

TEST(PcxReader, RefusesWhatItCannotRead) {
    Data truncated = Header(4, 4, 8, 1, 4);
    truncated.push_back(0xC4);
    Data shortLines = Header(40, 2, 8, 1, 20);
    shortLines.resize(300, 0);
    Data twoPlanes = Header(4, 4, 8, 2, 4);
    twoPlanes.resize(300, 0);
    Data inverted = Header(4, 4, 8, 1, 4);
    inverted[8] = 0, inverted[4] = 5;
    const RefusalCase cases[] = {
        {"runs short of data", truncated, "Corrupt PCX"},
        {"lines shorter than the width", shortLines, "Corrupt PCX"},
        {"two planes of 8 bits", twoPlanes, "Unsupported PCX layout"},
        {"xMax below xMin", inverted, "Corrupt PCX"},
        {"short header", Data(truncated.begin(), truncated.begin() + 60), "Corrupt PCX"},
        {"no signature", Data(200, 0), "Not a PCX file"},
    };
    ExpectRefusals(reader, cases);
}

TEST(PcxReader, DamagedBytesNeverCrash) {
    ExpectDamageHandledOnFixtures(reader, {"pcx_8bit_ppmtopcx.pcx", "pcx_4planes_ppmtopcx.pcx",
                                           "pcx_32bit_magick.pcx", "pcx_2bit_packed_ppmtopcx.pcx"});
}

TEST(PcxReader, EveryAllocationFailureIsReported) {
    for (const Fixture& f : Fixtures("pcx_")) {
        SCOPED_TRACE(f.file);
        EXPECT_GE(ExpectAllocationFailuresHandled(reader, ReadFile(FixturePath(f.file))), 1);
    }
}

TEST(PcxReader, HugeClaimAllocatesNothingBig) {
    Data bytes = Header(65536, 65536, 1, 1, 8192);
    bytes.resize(bytes.size() + 200, 0xFF);
    ExpectHugeClaimDeclined(reader, bytes, 65536, 65536);
}

}  // namespace
