// The dispatcher and the reader table: which row reads which bytes, the size
// query, files that cannot be seeked, and refusal texts that belong to their own
// load whatever ran before or beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "imagelib/core/image_block.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/reader_table.h"
#include "imagelib/imagelib.h"
#include "support/decoded_picture.h"
#include "support/files.h"
#include "support/formats.h"
#include "support/heap_watch.h"
#include "support/image.h"

namespace {

using namespace imagelib::decode;
using ByteVector = std::vector<uint8_t>;

std::string Fixture(const std::string& name) {
    return std::string(IMAGELIB_FORMAT_FIXTURES) + "/" + name;
}

std::string WorkFile(const std::string& name) {
    return std::string(IMAGELIB_TEST_WORKDIR) + "/dispatch_" + name;
}

using test_support::ReadFile;
using test_support::WriteFile;

using test_support::Image;

// The pixel rows of a loaded image, pitch padding left out.
ByteVector PixelsOf(const ImageHeader* image) {
    ByteVector pixels;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = imagelib::ImagePixels(image) + std::size_t(y) * image->pitch;
        pixels.insert(pixels.end(), row, row + std::size_t(image->width) * 4);
    }
    return pixels;
}

// One fixture of each family the table has a row for, and the row that reads it.
struct Family {
    const char* fixture;
    const char* row;
};
const Family kFamilies[] = {
    {"rgba_im.png", "png"}, {"baseline.jpg", "jpeg"},  {"progressive.jpg", "jpeg"},
    {"info40.bmp", "bmp"},  {"two_frames.gif", "gif"}, {"layers.psd", "psd"},
    {"plain.pic", "pic"},   {"grey.pgm", "pnm"},       {"colour.ppm", "pnm"},
    {"flat.hdr", "hdr"},    {"dxt1_rand.dds", "dds"},  {"type2_24.tga", "tga"},
    {"type10.tga", "tga"},
};

}  // namespace

// The table's readers are the format rows that read, in their order, each by
// its row's name; TGA, which has no signature, last.
TEST(ReaderTable, HoldsTheReadingFormatRowsInOrderWithTgaLast) {
    std::vector<std::string_view> rows, readers;
    for (const test_support::Format& format : test_support::kFormats)
        if (format.reads) rows.push_back(format.name);
    for (const Reader* reader : test_support::Readers()) readers.push_back(reader->name);
    EXPECT_EQ(readers, rows);
    ASSERT_FALSE(readers.empty());
    EXPECT_EQ(readers.back(), "tga");
}

// The row each family's signature finds, and the size query agreeing with the
// decode's size, from memory and from the file.
TEST(ReaderTable, EachFamilyGoesToItsRowAndItsSizeIsRead) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.fixture);
        const ByteVector bytes = ReadFile(Fixture(family.fixture));
        ASSERT_FALSE(bytes.empty());
        const Reader* reader = FindReader(bytes);
        ASSERT_NE(reader, nullptr);
        EXPECT_STREQ(reader->name, family.row);

        const test_support::DecodedPicture picture = test_support::DecodeBytes(bytes);
        ASSERT_TRUE(picture) << picture.Text();
        PictureInfo info;
        ASSERT_EQ(ReadInfo(bytes, info).status, ReadStatus::Decoded);
        EXPECT_EQ(info.width, picture.Width());
        EXPECT_EQ(info.height, picture.Height());
        EXPECT_GE(info.channels, 1);
        EXPECT_LE(info.channels, 4);
        PictureInfo fromFile;
        ASSERT_EQ(ReadFileInfo(Fixture(family.fixture).c_str(), fromFile).status,
                  ReadStatus::Decoded);
        EXPECT_EQ(fromFile.width, info.width);
        EXPECT_EQ(fromFile.height, info.height);
    }
    PictureInfo info;
    const ReadOutcome missing = ReadFileInfo(WorkFile("no_such_file").c_str(), info);
    EXPECT_EQ(missing.status, ReadStatus::Refused);
    EXPECT_STREQ(missing.text, "Unable to open file");
}

// Loads `bytes` as another thread writes them into a FIFO of the work folder.
void LoadThroughFifo(const std::string& name, const ByteVector& bytes, Image& loaded) {
    const std::string fifo = WorkFile(name);
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { WriteFile(fifo, bytes); });
    loaded.reset(LoadRGBAFile(fifo.c_str()));
    writer.join();
    std::remove(fifo.c_str());
}

// A file that cannot be seeked (a FIFO, a pipe) is read to its end and decoded
// like the same bytes from a file; before, each was "Image not of any known type".
TEST(UnseekableFiles, PipesAndFifosLoadLikeTheirFile) {
    for (const char* name : {"rgba_im.png", "baseline.jpg", "dxt1_rand.dds", "type2_24.tga"}) {
        SCOPED_TRACE(name);
        const ByteVector bytes = ReadFile(Fixture(name));
        const Image fromFile(LoadRGBAFile(Fixture(name).c_str()));
        ASSERT_TRUE(fromFile);

        Image fromFifo;
        ASSERT_NO_FATAL_FAILURE(LoadThroughFifo(std::string(name) + ".fifo", bytes, fromFifo));
        ASSERT_TRUE(fromFifo) << GetLastImageMessage();
        EXPECT_EQ(PixelsOf(fromFifo.get()), PixelsOf(fromFile.get()));

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread feeder([&] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t put = ::write(ends[1], bytes.data() + at, bytes.size() - at);
                if (put <= 0) break;
                at += std::size_t(put);
            }
            ::close(ends[1]);
        });
        const std::string pipePath = "/dev/fd/" + std::to_string(ends[0]);
        const Image fromPipe(LoadRGBAFile(pipePath.c_str()));
        feeder.join();
        ::close(ends[0]);
        ASSERT_TRUE(fromPipe) << GetLastImageMessage();
        EXPECT_EQ(PixelsOf(fromPipe.get()), PixelsOf(fromFile.get()));
    }
}

// A stream longer than the first read block (64 KiB) grows its block as it goes.
TEST(UnseekableFiles, AFifoOfSeveralBlocks) {
    std::mt19937 random(7);
    std::vector<uint8_t> noise(size_t(300) * 300 * 4);
    for (uint8_t& byte : noise) byte = uint8_t(random());
    const std::string png = WorkFile("noise.png");
    ASSERT_EQ(SaveBuffer32PNGFile(png.c_str(), noise.data(), 300, 300, 1), -1);
    const ByteVector bytes = ReadFile(png);
    ASSERT_GT(bytes.size(), std::size_t{2} << 16);
    const Image fromFile(LoadRGBAFile(png.c_str()));
    Image fromFifo;
    ASSERT_NO_FATAL_FAILURE(LoadThroughFifo("noise.fifo", bytes, fromFifo));
    std::remove(png.c_str());
    ASSERT_TRUE(fromFile && fromFifo);
    EXPECT_EQ(PixelsOf(fromFifo.get()), PixelsOf(fromFile.get()));
}

// One rule says what a JPEG is: every such start goes to the jpeg row, however
// short, and a JPEG too short to hold a frame is refused as one. In the fast build
// that row is TurboJPEG's and stb's JPEG decoder is not there: before, a 3-byte
// "FF D8 xx" passed the JPEG check, was declined by TurboJPEG and reached stb's
// JPEG decoder (whose 18 KiB of tables were the load's largest block).
TEST(JpegRule, EveryStartOfImageGoesToTheJpegRowAndShortOnesAreRefused) {
    const ByteVector starts[] = {
        {0xFF, 0xD8},
        {0xFF, 0xD8, 0x00},
        {0xFF, 0xD8, 0xFF},
        {0xFF, 0xFF, 0xFF, 0xD8, 0xFF},
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1},
    };
    heap_watch::Install();
    for (const ByteVector& bytes : starts) {
        SCOPED_TRACE(bytes.size());
        const Reader* reader = FindReader(bytes);
        ASSERT_NE(reader, nullptr);
        EXPECT_STREQ(reader->name, "jpeg");

        const std::string file = WorkFile("short.jpg");
        WriteFile(file, bytes);
        heap_watch::Reset();
        const Image image(LoadRGBAFile(file.c_str()));
        EXPECT_FALSE(image);
        EXPECT_STREQ(GetLastImageMessage(), "Corrupt JPEG");
#if IMAGELIB_FAST_CODECS
        EXPECT_LT(heap_watch::largest.load(), 8192) << "stb's JPEG tables were allocated";
#endif
        std::remove(file.c_str());
    }
    // Bytes that only look like a start of image further on are no JPEG.
    const ByteVector notJpeg = {0x00, 0xFF, 0xD8, 0xFF};
    EXPECT_STRNE(FindReader(notJpeg)->name, "jpeg");
}

namespace {

// Inputs refused for different reasons, each with its own text.
struct Refused {
    const char* what;
    ByteVector bytes;
    const char* text;
};

std::vector<Refused> RefusedInputs() {
    ByteVector badCrc = ReadFile(Fixture("rgba_im.png"));
    badCrc[40] ^= 0x55;  // inside the first chunk after IHDR
    ByteVector cutDds = ReadFile(Fixture("dxt1_rand.dds"));
    cutDds.resize(140);
    return {
        {"PNG with a bad CRC", badCrc, "Corrupt PNG"},
        {"DDS cut short", cutDds, "Corrupt DDS"},
        {"GIF without an image",
         ReadFile(std::string(IMAGELIB_SOURCE_DIR) + "/tests/regressions/gif_without_an_image.gif"),
         "Corrupt GIF"},
        {"JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0}, "Corrupt JPEG"},
        {"nothing known", ByteVector(16, 0x00), "Image not of any known type, or corrupt"},
    };
}

}  // namespace

// Each load starts with no reason: whatever load ran before, a refusal gives its
// own text, from the dispatcher and through the loader.
TEST(RefusalTexts, EachLoadStartsWithNoReason) {
    const std::vector<Refused> inputs = RefusedInputs();
    for (const Refused& before : inputs)
        for (const Refused& after : inputs) {
            SCOPED_TRACE(std::string(before.what) + ", then " + after.what);
            ASSERT_FALSE(test_support::DecodeBytes(before.bytes));
            const test_support::DecodedPicture picture = test_support::DecodeBytes(after.bytes);
            EXPECT_FALSE(picture);
            EXPECT_STREQ(picture.Text(), after.text);
            ASSERT_EQ(LoadRGBAMemory(before.bytes.data(), int32_t(before.bytes.size())), nullptr);
            EXPECT_EQ(LoadRGBAMemory(after.bytes.data(), int32_t(after.bytes.size())), nullptr);
            EXPECT_STREQ(GetLastImageMessage(), after.text);
        }
}

// The decoders keep no failure text of their own: loads on many threads at once,
// each refused for its own reason, each get their own text back.
TEST(RefusalTexts, ThreadsGetTheirOwnReasons) {
    const std::vector<Refused> inputs = RefusedInputs();
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const Refused& input = inputs[std::size_t(t) % inputs.size()];
            for (int round = 0; round < 200; ++round) {
                const test_support::DecodedPicture picture = test_support::DecodeBytes(input.bytes);
                if (picture || std::string(picture.Text()) != input.text) ++wrong[std::size_t(t)];
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[std::size_t(t)], 0) << inputs[std::size_t(t) % inputs.size()].what;
}
