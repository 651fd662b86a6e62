// The LBM reader on pictures from ppmtoilbm (palettes, 24 bits, HAM, transparent
// colour, mask plane), on files built from the format description (PBM, extra
// half-brite, 32 bits), and on damaged and lying bytes.
#include <cstring>

#include "support/reader_test_support.h"
#include "support/byte_builder.h"

namespace imagelib::decode {
extern const Reader kLbmReader;
}

namespace {

using namespace reader_test;
const Reader& reader = imagelib::decode::kLbmReader;

TEST(LbmReader, DecodesEveryFixtureToItsReference) {
    const std::vector<Fixture> fixtures = Fixtures("lbm_");
    ASSERT_GE(fixtures.size(), 14u);
    for (const Fixture& f : fixtures) ExpectFixture(reader, f);
}

void Put(Data& bytes, const char* id, const Data& payload) {
    bytes.insert(bytes.end(), id, id + 4);
    const uint32_t size = uint32_t(payload.size());
    test_support::PutBe32(bytes, size);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (size % 2) bytes.push_back(0);
}

// FORM ILBM with a BMHD (and a BODY unless it is null); the FORM's size as given.
Data Ilbm(int width, int height, int planes, int compression, const Data* body) {
    Data bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M'};
    Data header(20, 0);
    header[0] = uint8_t(width >> 8), header[1] = uint8_t(width);
    header[2] = uint8_t(height >> 8), header[3] = uint8_t(height);
    header[8] = uint8_t(planes);
    header[10] = uint8_t(compression);
    Put(bytes, "BMHD", header);
    if (body != nullptr) Put(bytes, "BODY", *body);
    return bytes;
}

TEST(LbmReader, GreyWithoutPaletteAndRunsAcrossRows) {
    // 16 × 2, 1 plane: one ByteRun1 run of 4 bytes covers both 2-byte rows.
    const Data body = {uint8_t(257 - 4), 0x0F};
    const Data bytes = Ilbm(16, 2, 1, 1, &body);
    PictureTarget target;
    ASSERT_EQ(Decode(reader, View(bytes), target).status, ReadStatus::Decoded);
    PictureInfo info;
    ASSERT_EQ(reader.info(View(bytes), info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(target.At(3, 1)[0], 0);
    EXPECT_EQ(target.At(4, 1)[0], 255);
    EXPECT_EQ(target.At(15, 0)[1], 255);
}

// HAM8 exactly: a 6-bit component value v becomes v << 2 | v >> 4, so 63 gives
// 255 and 32 gives 130, and each pixel keeps the others from the one before (the
// fixtures' tolerance against netpbm's decoder would hide an error of 3).
TEST(LbmReader, Ham8ComponentsAreExact) {
    const uint32_t values[] = {1u << 6 | 63, 2u << 6 | 63, 3u << 6 | 63, 1u << 6 | 0, 1u << 6 | 32};
    const uint8_t expected[][3] = {// B, G, R
                                   {255, 0, 0},
                                   {255, 0, 255},
                                   {255, 255, 255},
                                   {0, 255, 255},
                                   {130, 255, 255}};
    Data body;
    for (int plane = 0; plane < 8; ++plane) {
        uint8_t bits = 0;
        for (int x = 0; x < 5; ++x)
            if (values[x] >> plane & 1) bits |= uint8_t(0x80 >> x);
        body.insert(body.end(), {bits, 0});  // rows are whole 16-bit words
    }
    Data bytes = Ilbm(5, 1, 8, 0, nullptr);
    Put(bytes, "CAMG", {0, 0, 0x08, 0x00});
    Put(bytes, "CMAP", Data(3 * 64, 0));
    Put(bytes, "BODY", body);
    PictureTarget target;
    ASSERT_EQ(Decode(reader, View(bytes), target).status, ReadStatus::Decoded);
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(target.At(x, 0)[c], expected[x][c]) << x << " " << c;
}

TEST(LbmReader, RefusesWhatItCannotRead) {
    const Data body(64, 0);
    const Data shortBody = {0x05, 1, 2};
    Data noHeader = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' '};
    Put(noHeader, "BODY", body);
    const RefusalCase cases[] = {
        {"no BODY", Ilbm(16, 2, 1, 1, nullptr), "Corrupt LBM"},
        {"no BMHD", noHeader, "Corrupt LBM"},
        {"body too short", Ilbm(16, 4, 4, 1, &shortBody), "Corrupt LBM"},
        {"compression 2", Ilbm(16, 2, 1, 2, &body), "Unsupported LBM layout"},
        {"12 planes", Ilbm(16, 2, 12, 0, &body), "Unsupported LBM layout"},
        {"no pixels", Ilbm(0, 2, 1, 0, &body), "Unsupported LBM layout"},
        {"another form", Data{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'},
         "Not an IFF ILBM or PBM file"},
    };
    ExpectRefusals(reader, cases);
}

TEST(LbmReader, DamagedBytesNeverCrash) {
    ExpectDamageHandledOnFixtures(
        reader, {"lbm_8planes_ppmtoilbm.lbm", "lbm_ham6_ppmtoilbm.lbm", "lbm_24bit_ppmtoilbm.lbm",
                 "lbm_pbm_byterun1.lbm", "lbm_maskplane_ppmtoilbm.lbm"});
}

TEST(LbmReader, EveryAllocationFailureIsReported) {
    for (const Fixture& f : Fixtures("lbm_")) {
        SCOPED_TRACE(f.file);
        EXPECT_GE(ExpectAllocationFailuresHandled(reader, ReadFile(FixturePath(f.file))), 1);
    }
}

TEST(LbmReader, HugeClaimAllocatesNothingBig) {
    const Data body(2000, 0x80);  // ByteRun1 no-ops, enough to reach the rows
    ExpectHugeClaimDeclined(reader, Ilbm(65535, 65535, 24, 1, &body), 65535, 65535);
}

}  // namespace
