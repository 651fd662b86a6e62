// Hand-built inputs that made a reader repeat its work (shared records walked
// again for every reference, tables copied into every frame, a scan repeated):
// each is refused or read with work in proportion to its size. The work is the
// readers' own count of records walked and bytes copied (work_meter.h), not the
// time taken.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "imagelib/decode/jpeg_markers.h"
#include "imagelib/decode/work_meter.h"
#include "imagelib/imagelib.h"
#include "support/byte_builder.h"

namespace {

using namespace test_support;
using imagelib::decode::WorkCounted;

struct Outcome {
    bool loaded = false;
    bool queried = false;
    uint64_t work = 0;  // of the query and the load together
};

Outcome LoadAndQuery(const ByteVector& bytes) {
    Outcome outcome;
    const uint64_t before = WorkCounted();
    int32_t width = 0;
    outcome.queried =
        GetImageMemoryInfo(bytes.data(), int32_t(bytes.size()), &width, nullptr, nullptr) == 1;
    ImageHeader* image = LoadRGBAMemory(bytes.data(), int32_t(bytes.size()));
    outcome.loaded = image != nullptr;
    DestroyImage(image);
    outcome.work = WorkCounted() - before;
    return outcome;
}

// ---- XCF: a header, no image properties but "no compression", then the layers.

ByteVector XcfHeader(uint32_t width, uint32_t height) {
    ByteVector xcf;
    PutText(xcf, "gimp xcf file");
    xcf.push_back(0);
    PutBe32(xcf, width), PutBe32(xcf, height), PutBe32(xcf, 0);  // RGB
    PutBe32(xcf, 17), PutBe32(xcf, 1), xcf.push_back(0);         // no compression
    PutBe32(xcf, 0), PutBe32(xcf, 0);                            // end
    return xcf;
}

// `layers` offsets to one layer record of `properties` properties (and its end),
// placed at `x`, whose one level has `tiles` tiles across, all the same tile.
ByteVector SharedLayers(uint32_t layers, uint32_t properties, int32_t x, uint32_t tiles) {
    ByteVector xcf = XcfHeader(1, 1);
    const uint32_t record = uint32_t(xcf.size() + 4 * (layers + 2));
    for (uint32_t i = 0; i < layers; ++i) PutBe32(xcf, record);
    PutBe32(xcf, 0), PutBe32(xcf, 0);  // no more layers, no channels
    PutBe32(xcf, 64 * tiles), PutBe32(xcf, 1), PutBe32(xcf, 0), PutBe32(xcf, 0);  // RGB, no name
    PutBe32(xcf, 15), PutBe32(xcf, 8), PutBe32(xcf, uint32_t(x)), PutBe32(xcf, 0);
    for (uint32_t i = 0; i < properties; ++i) PutBe32(xcf, 8), PutBe32(xcf, 4), PutBe32(xcf, 1);
    PutBe32(xcf, 0), PutBe32(xcf, 0);
    const uint32_t hierarchy = uint32_t(xcf.size() + 8);
    PutBe32(xcf, hierarchy), PutBe32(xcf, 0);  // no mask
    const uint32_t level = hierarchy + 20;
    PutBe32(xcf, 64 * tiles), PutBe32(xcf, 1), PutBe32(xcf, 3), PutBe32(xcf, level),
        PutBe32(xcf, 0);
    const uint32_t tile = level + 8 + 4 * (tiles + 1);
    PutBe32(xcf, 64 * tiles), PutBe32(xcf, 1);
    for (uint32_t i = 0; i < tiles; ++i) PutBe32(xcf, tile);
    PutBe32(xcf, 0);
    PutZeros(xcf, 64 * 3);
    return xcf;
}

TEST(SlowInputs, XcfLayersSharingOneRecordOrOneTileList) {
    const struct {
        const char* what;
        uint32_t layers, properties;
        int32_t x;
        uint32_t tiles;
        bool queried, loaded;
    } kCases[] = {
        {"one layer", 1, 4, 0, 2, true, true},
        {"20000 layers, one record of 1000 properties", 20000, 1000, 0, 1, false, false},
        // The size query walks no tiles.
        {"1000 layers, one list of 4000 tiles beside the canvas", 1000, 1, 100000, 4000, true,
         false},
    };
    for (const auto& c : kCases) {
        const ByteVector xcf = SharedLayers(c.layers, c.properties, c.x, c.tiles);
        const Outcome outcome = LoadAndQuery(xcf);
        EXPECT_EQ(outcome.queried, c.queried) << c.what;
        EXPECT_EQ(outcome.loaded, c.loaded) << c.what << ": " << GetLastImageMessage();
        EXPECT_LE(outcome.work, xcf.size()) << c.what;
    }
}

// ---- APNG: a table is copied into every frame's PNG, the frames' data once.

TEST(SlowInputs, ApngFramesCopyTheirTablesOnce) {
    ByteVector png = {137, 80, 78, 71, 13, 10, 26, 10}, header;
    PutBe32(header, 1), PutBe32(header, 1);
    header.insert(header.end(), {8, 3, 0, 0, 0});
    PutPngChunk(png, "IHDR", header);
    constexpr uint32_t kFrames = 2000;
    ByteVector control;
    PutBe32(control, kFrames), PutBe32(control, 0);
    PutPngChunk(png, "acTL", control);
    PutPngChunk(png, "PLTE", ByteVector(3 * 256, 0x40));
    PutPngChunk(png, "tRNS", ByteVector(256, 0x80));
    const ByteVector data = StoredZlib({0, 7});
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ByteVector fctl;
        PutBe32(fctl, 2 * frame), PutBe32(fctl, 1), PutBe32(fctl, 1), PutBe32(fctl, 0);
        PutBe32(fctl, 0), PutBe16(fctl, 1), PutBe16(fctl, 100), fctl.insert(fctl.end(), {0, 0});
        PutPngChunk(png, "fcTL", fctl);
        ByteVector fdat;
        PutBe32(fdat, 2 * frame + 1);
        fdat.insert(fdat.end(), data.begin(), data.end());
        PutPngChunk(png, frame == 0 ? "IDAT" : "fdAT", frame == 0 ? data : fdat);
    }
    PutPngChunk(png, "IEND", {});
    const uint64_t before = WorkCounted();
    ImageAnimation* animation = LoadRGBAAnimationMemory(png.data(), int32_t(png.size()));
    ASSERT_NE(animation, nullptr) << GetLastImageMessage();
    EXPECT_EQ(animation->frameCount, int32_t(kFrames));
    DestroyAnimation(animation);
    // Each frame's PNG: its header, the two tables, its data: about 1.1 KB a frame.
    EXPECT_LE(WorkCounted() - before, uint64_t(kFrames) * 1200);
}

// ---- JPEG: a progressive file with one of its scans repeated.

ByteVector ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

// The file with its last scan (the SOS segment and its data, up to the end of
// image) given `extra` more times.
ByteVector WithLastScanRepeated(const ByteVector& jpeg, int extra) {
    std::size_t lastScan = 0;
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) lastScan = at;
    const std::size_t end = jpeg.size() - 2;  // the end of image
    ByteVector bomb(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(end));
    for (int i = 0; i < extra; ++i)
        bomb.insert(bomb.end(), jpeg.begin() + std::ptrdiff_t(lastScan),
                    jpeg.begin() + std::ptrdiff_t(end));
    bomb.insert(bomb.end(), {0xFF, 0xD9});
    return bomb;
}

TEST(SlowInputs, JpegScansBeyondTheLimitAreRefused) {
    const ByteVector jpeg = ReadFile(std::string(IMAGELIB_FORMAT_FIXTURES) + "/progressive.jpg");
    ASSERT_GT(jpeg.size(), 100u);
    const int scans = imagelib::decode::ReadJpegMarkers(jpeg).scans;
    ASSERT_GT(scans, 1);
    const ByteVector bomb = WithLastScanRepeated(jpeg, 5000);
    const Outcome outcome = LoadAndQuery(bomb);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_FALSE(outcome.queried);
    EXPECT_STREQ(GetLastImageMessage(), "Corrupt JPEG");
    // Each walk of the markers stops past the limit.
    EXPECT_LE(outcome.work, uint64_t(6 * (imagelib::decode::kMostJpegScans + 1)));
    // At the limit, it is read.
    const ByteVector most = WithLastScanRepeated(jpeg, imagelib::decode::kMostJpegScans - scans);
    EXPECT_EQ(imagelib::decode::ReadJpegMarkers(most).scans, imagelib::decode::kMostJpegScans);
    EXPECT_TRUE(LoadAndQuery(most).queried);
}

}  // namespace
