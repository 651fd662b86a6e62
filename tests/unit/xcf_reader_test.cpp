// The XCF reader on files saved by GIMP (RGB, RGBA, grey, indexed, layers with
// offsets, opacity and visibility, compared with GIMP's own flattening) and on
// files built from the format description (versions 0 to 11, 64-bit offsets,
// plain and zlib tiles), and on damaged and lying bytes.
#include <cstring>

#include "support/reader_test_support.h"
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
    ASSERT_EQ(Decode(reader, View(bytes), target).status, ReadStatus::Decoded);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(target.At(4, y)[3], 0);
    PictureInfo info;
    ASSERT_EQ(reader.info(View(bytes), info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.channels, 4);
}

// A file of one RGB (type 0) or RGBA (type 1) layer of `layerSide` square, at
// (x, y) with the given properties, its one tile stored plainly and opaque.
Data OneLayer(uint32_t canvasSide, uint32_t layerSide, uint32_t type, int32_t x, int32_t y,
              const Data& properties = {}) {
    const Data plain = {0, 0, 0, 17, 0, 0, 0, 1, 0};  // PROP_COMPRESSION: none
    const uint32_t layerAt = 14 + 12 + uint32_t(plain.size()) + 8 + 4 + 8;
    Data bytes = Header(canvasSide, canvasSide, {layerAt}, plain);
    Put32(bytes, layerSide), Put32(bytes, layerSide), Put32(bytes, type), Put32(bytes, 0);
    Put32(bytes, 15), Put32(bytes, 8), Put32(bytes, uint32_t(x)), Put32(bytes, uint32_t(y));
    bytes.insert(bytes.end(), properties.begin(), properties.end());
    Put32(bytes, 0), Put32(bytes, 0);  // PROP_END
    const uint32_t hierarchyAt = uint32_t(bytes.size()) + 8;
    Put32(bytes, hierarchyAt), Put32(bytes, 0);
    const uint32_t depth = 3 + type, levelAt = hierarchyAt + 20;
    Put32(bytes, layerSide), Put32(bytes, layerSide), Put32(bytes, depth), Put32(bytes, levelAt);
    Put32(bytes, 0);
    Put32(bytes, layerSide), Put32(bytes, layerSide), Put32(bytes, levelAt + 16), Put32(bytes, 0);
    bytes.insert(bytes.end(), std::size_t(layerSide) * layerSide * depth, 0xFF);
    return bytes;
}

// The size query counts alpha when an opaque layer leaves any of the canvas
// uncovered: moved down, up or sideways by one pixel.
TEST(XcfReader, InfoSeesTheCanvasALayerLeavesUncovered) {
    const struct {
        int32_t x, y;
        int channels;
    } kCases[] = {{0, 0, 3}, {0, 1, 4}, {0, -1, 4}, {1, 0, 4}, {-1, 0, 4}};
    for (const auto& c : kCases) {
        PictureInfo info;
        ASSERT_EQ(reader.info(View(OneLayer(8, 8, 0, c.x, c.y)), info).status, ReadStatus::Decoded);
        EXPECT_EQ(info.channels, c.channels) << c.x << ", " << c.y;
    }
}

// A float opacity is rounded to the nearest 255th (0.5 gives 128, not 127).
TEST(XcfReader, FloatOpacityIsRoundedToTheNearest255th) {
    const struct {
        float opacity;
        uint8_t alpha;
    } kCases[] = {{0.5f, 128}, {0.25f, 64}, {1.5f, 255}, {1.0f, 255}};
    for (const auto& c : kCases) {
        uint32_t bits = 0;
        std::memcpy(&bits, &c.opacity, 4);
        Data property;
        Put32(property, 33), Put32(property, 4), Put32(property, bits);
        PictureTarget target;
        ASSERT_EQ(Decode(reader, View(OneLayer(4, 4, 1, 0, 0, property)), target).status,
                  ReadStatus::Decoded);
        EXPECT_EQ(target.At(2, 2)[3], c.alpha) << c.opacity;
    }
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
