// The XCF reader on files saved by GIMP (RGB, RGBA, grey, indexed, layers with
// offsets, opacity and visibility, compared with GIMP's own flattening) and on
// files built from the format description (versions 0 to 11, 64-bit offsets,
// plain and zlib tiles), and on damaged and lying bytes.
#include <cstring>

#include "reader_test_support.h"
#include "support/byte_builder.h"

namespace imagelib::decode {
extern const Reader kXcfReader;
}

namespace {

using namespace reader_test;
const Reader& reader = imagelib::decode::kXcfReader;

TEST(XcfReader, DecodesEveryFixtureToItsReference) {
    const std::vector<Fixture> fixtures = Fixtures("xcf_");
    ASSERT_GE(fixtures.size(), 12u);
    for (Fixture f : fixtures) {
#if !IMAGELIB_WITH_ZLIB
        if (f.file.find("zlib") != std::string::npos)
            f.reference = "refuse:XCF compression not supported";
#endif
        ExpectFixture(reader, f);
    }
}

const auto Put32 = test_support::PutBe32;

// A version 3 header of width × height with the given properties (RLE without
// one), then the given layer offsets.
Data Header(uint32_t width, uint32_t height, std::initializer_list<uint32_t> layers,
            const Data& properties = {}) {
    const char magic[] = "gimp xcf v003";
    Data bytes(magic, magic + 14);
    Put32(bytes, width);
    Put32(bytes, height);
    Put32(bytes, 0);
    bytes.insert(bytes.end(), properties.begin(), properties.end());
    Put32(bytes, 0), Put32(bytes, 0);  // PROP_END
    for (uint32_t at : layers) Put32(bytes, at);
    Put32(bytes, 0), Put32(bytes, 0);  // no more layers, no channels
    return bytes;
}

TEST(XcfReader, EmptyCanvasIsTransparent) {
    const Data bytes = Header(5, 3, {});
    PictureTarget target;
    ASSERT_EQ(reader.decode(View(bytes), target).status, ReadStatus::Decoded);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(target.At(4, y)[3], 0);
    PictureInfo info;
    ASSERT_EQ(reader.info(View(bytes), info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.channels, 4);
}

TEST(XcfReader, RefusesWhatItCannotRead) {
    const Data fractal = Header(4, 4, {}, {0, 0, 0, 17, 0, 0, 0, 1, 3});  // PROP_COMPRESSION 3
    const Data longProperty = Header(4, 4, {}, {0, 0, 0, 17, 0, 0, 1, 0, 3});
    const Data whole = Header(4, 4, {});
    Data badVersion = whole;
    badVersion[10] = 'x';
    const RefusalCase cases[] = {
        {"layer beyond the end", Header(4, 4, {5000}), "Corrupt XCF"},
        {"layer inside the header", Header(4, 4, {14}), "Corrupt XCF"},
        {"zero width", Header(0, 4, {}), "Corrupt XCF"},
        {"fractal compression", fractal, "XCF compression not supported"},
        {"property beyond the end", longProperty, "Corrupt XCF"},
        {"unknown version tag", badVersion, "Not an XCF file"},
        {"cut header", Data(whole.begin(), whole.begin() + 20), "Corrupt XCF"},
    };
    ExpectRefusals(reader, cases);
}

TEST(XcfReader, DamagedBytesNeverCrash) {
    ExpectDamageHandledOnFixtures(
        reader, {"xcf_layers_gimp.xcf", "xcf_indexed_gimp.xcf", "xcf_v11_layers_zlib.xcf",
                 "xcf_v3_grey_alpha_offset.xcf", "xcf_v7_indexed_plain.xcf"});
}

TEST(XcfReader, EveryAllocationFailureIsReported) {
    for (const Fixture& f : Fixtures("xcf_")) {
        if (f.reference.rfind("refuse:", 0) == 0) continue;
        if (!IMAGELIB_WITH_ZLIB && f.file.find("zlib") != std::string::npos) continue;
        SCOPED_TRACE(f.file);
        EXPECT_GE(ExpectAllocationFailuresHandled(reader, ReadFile(FixturePath(f.file))), 1);
    }
}

TEST(XcfReader, HugeClaimAllocatesNothingBig) {
    ExpectHugeClaimDeclined(reader, Header(1u << 24, 1u << 24, {}), 1 << 24, 1 << 24);
}

}  // namespace
