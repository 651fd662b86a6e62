// Allocation failures on the paths the other suites leave out: every allocation of
// every decoder (each format fixture, from memory, and DDS also from a file; the
// codec libraries that allocate with their own malloc cannot be failed, and
// simply load), the DDS reader on its own, CreateImage and OpenScreen, and the TGA
// writer, which needs none. Each failure gives the right result and text and leaves the heap as
// it was (watched here, and by LeakSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/decode/reader.h"
#include "imagelib/imagelib.h"
#include "support/decoded_picture.h"
#include "support/files.h"
#include "support/format_fixtures.h"
#include "support/heap_watch.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test_support::ReadFile;

struct FailedAllocations {
    explicit FailedAllocations(long successes) { imagelib::FailAllocationsAfter(successes); }
    ~FailedAllocations() { imagelib::FailAllocationsAfter(-1); }
};

// Lets the first n allocations succeed, n = 0, 1, ..., until the load works. Each
// failure before gives null with a text and leaves the heap as it was; the last
// one, the image buffer's, gives the loader's own text (or, from a reader that
// allocates a block of its own after the rows, `lastText`). Returns the count.
template <typename Load>
long ExpectEveryFailureReported(Load load, const char* loaderText, const char* lastText = nullptr) {
#if defined(_WIN32)
    // mingw-w64's emulated thread-local storage takes a heap block the first time a
    // thread touches each thread-local variable (the status message, stb's failure
    // text). A first pass makes them all before the heap is compared.
    for (long warmUp = 0; warmUp <= 500; ++warmUp) {
        FailedAllocations failing(warmUp);
        ImageHeader* image = load();
        DestroyImage(image);
        if (image != nullptr) break;
    }
#endif
    imagelib::ReleaseKeptBlocks();  // its first call on a thread may set up what it keeps
    long successes = 0;
    for (;; ++successes) {
        const long long before = heap_watch::live.load();
        ImageHeader* image = nullptr;
        {
            FailedAllocations failing(successes);
            image = load();
        }
        if (image != nullptr) {
            DestroyImage(image);
            break;
        }
        const char* text = GetLastImageMessage();
        EXPECT_TRUE(text != nullptr && text[0] != '\0') << "after " << successes;
        // At most as it was: a codec library's worker may give back blocks of its own
        // meanwhile (seen under ThreadSanitizer), which is no leak of this load's; nor
        // are the large blocks the thread keeps for its next loads (stb's gathered
        // IDAT data of a 1 MiB and more, say).
        imagelib::ReleaseKeptBlocks();
        EXPECT_LE(heap_watch::live.load(), before) << "leaked after " << successes;
        if (successes > 500) {
            ADD_FAILURE() << "never loads: " << (text ? text : "(null)");
            return successes;
        }
    }
    EXPECT_GT(successes, 0);
    {
        FailedAllocations failing(successes - 1);
        EXPECT_EQ(load(), nullptr);
    }
    const std::string text = GetLastImageMessage();
    EXPECT_TRUE(text == loaderText || (lastText != nullptr && text == lastText)) << text;
    return successes;
}

// The readers that decode into a block of their own once they have the rows:
// qoi.h's, and libtiff's raster where the rows' pitch does not suit it.
bool AllocatesAfterTheRows(const std::string& file) {
    for (const char* extension : {".qoi", ".tif"})
        if (file.ends_with(extension)) return true;
    return false;
}

class OutOfMemory : public testing::Test {
protected:
    void SetUp() override { heap_watch::Install(); }
};

}  // namespace

TEST_F(OutOfMemory, EveryDecoderAllocationOfEveryFormat) {
    const std::vector<std::string> files = test_support::LoadableFixtureFiles();
    ASSERT_GT(files.size(), 20u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Bytes bytes = ReadFile(file);
        const auto load = [&] { return LoadRGBAMemory(bytes.data(), int32_t(bytes.size())); };
        // Once before: a codec library's first use sets up state it keeps for good.
        DestroyImage(load());
        ExpectEveryFailureReported(load, "LoadRGBAMemory() failed out of memory !",
                                   AllocatesAfterTheRows(file) ? "Out of memory" : nullptr);
    }
}

// The loads with options add steps after the decode (the box, the turn, the colour
// conversion) and before it (a JPEG's profile joined, a PNG's inflated): each
// failure of each is reported as the loader's, and leaks nothing.
TEST_F(OutOfMemory, EveryStepOfTheLoadsWithOptions) {
    std::vector<std::string> files = test_support::LoadableFixtureFiles();
#ifdef IMAGELIB_LOAD_OPTION_FIXTURES
    // With the pictures whose rows the box takes in bands, of each layout.
    for (const char* name :
         {"turned6.jpg", "turned7.png", "xmp6z.png", "photo.jpg", "AdobeRGB1998.jpg",
          "AdobeRGB1998.png", "AdobeRGB1998.jxl", "cmyk.jpg", "ProPhotoRGB.tiff",
          "band_rgb_level9.png", "band_top_down.bmp", "band_clear.bmp", "band_p_rle.tga",
          "band_comments.ppm", "band_rgba.qoi"}) {
        // A build without the codec libraries has no fixtures of their formats.
        const std::string file = std::string(IMAGELIB_LOAD_OPTION_FIXTURES) + "/" + name;
        const bool readable = (IMAGELIB_WITH_TIFF || !std::string_view(name).ends_with(".tiff")) &&
                              (IMAGELIB_WITH_QOI || !std::string_view(name).ends_with(".qoi"));
        if (readable && std::filesystem::exists(file)) files.push_back(file);
    }
#endif
    // Into a box, and without one (rows in order turned upright band by band).
    for (const ImageLoadOptions& options :
         {ImageLoadOptions{kLoadApplyOrientation | kLoadConvertToSrgb, 7, 5},
          ImageLoadOptions{kLoadApplyOrientation | kLoadConvertToSrgb, 0, 0}})
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const Bytes bytes = ReadFile(file);
            if (bytes.empty()) continue;  // a fixture of a format this build goes without
            const auto load = [&] {
                return LoadRGBAMemoryWith(bytes.data(), int32_t(bytes.size()), &options);
            };
            DestroyImage(load());
            ExpectEveryFailureReported(load, "LoadRGBAMemory() failed out of memory !",
                                       AllocatesAfterTheRows(file) ? "Out of memory" : nullptr);
        }
}

namespace imagelib::decode {
extern const Reader kDdsReader;
}

// From a file a load makes two blocks: the file's bytes, then the image buffer,
// into whose rows the DDS reader decodes without a block of its own.
TEST_F(OutOfMemory, DdsFromAFileAndTheReaderOnItsOwn) {
    const std::string file = std::string(IMAGELIB_FORMAT_FIXTURES) + "/dxt5_rand.dds";
    // The file's bytes and the image buffer: the two blocks.
    constexpr long kBlocks = 2;
    EXPECT_EQ(ExpectEveryFailureReported([&] { return LoadRGBAFile(file.c_str()); },
                                         "LoadRGBAFile()failed out of memory !"),
              kBlocks);
    const Bytes bytes = ReadFile(file);
    FailedAllocations failing(0);
    EXPECT_TRUE(test_support::DecodeWith(imagelib::decode::kDdsReader, bytes));
}

TEST_F(OutOfMemory, CreateImageAndOpenScreen) {
    {
        FailedAllocations failing(0);
        EXPECT_EQ(OpenScreen(64, 32, 32, 1, 0, 0), 4);
    }
    ASSERT_EQ(OpenScreen(64, 32, 32, 1, 0, 0), 0);
    for (int32_t depth : {8, 16, 32}) {
        // Only the library's blocks: the window's thread allocates on its own meanwhile.
        const long before = imagelib::LiveAllocations();
        {
            FailedAllocations failing(0);
            EXPECT_EQ(CreateImage(7, 5, 0x123456, depth, 0), nullptr) << depth;
        }
        EXPECT_EQ(imagelib::LiveAllocations(), before);
        ImageHeader* image = CreateImage(7, 5, 0x123456, depth, 0);
        EXPECT_NE(image, nullptr) << depth;
        DestroyImage(image);
    }
    CloseScreen();
}

// The TGA writer streams the rows through the file writer's own buffer: it asks the
// heap for nothing, so it has no out-of-memory case at all.
TEST_F(OutOfMemory, TheTgaWriterNeedsNoHeap) {
    ImageHeader* image = imagelib::AllocateImageBlock(300, 200, 4);
    ASSERT_NE(image, nullptr);
    std::memset(imagelib::ImagePixels(image), 0x5A, std::size_t(image->pitch) * 200);
    const std::string path = std::string(IMAGELIB_TEST_WORKDIR) + "/out_of_memory.tga";
    for (bool withAlpha : {true, false}) {
        {
            FailedAllocations failing(0);
            EXPECT_TRUE(SaveTGAFile(image, path.c_str(), withAlpha));
        }
        EXPECT_EQ(ReadFile(path).size(), 18u + 300u * 200u * (withAlpha ? 4 : 3));
    }
    std::remove(path.c_str());
    imagelib::ReleaseImageBlock(image);
}
