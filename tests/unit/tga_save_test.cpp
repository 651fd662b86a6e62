/*
 * Saves in-memory images with SaveTGAFile and checks the bytes on disk, the return value and the
 * status message. Successful saves are compared with bytes written out by hand, with a header
 * built here, or with pixels put in R, G, B order for an outside reader. Failing saves start from
 * a small file already at the target and end by checking that it is unchanged and alone in its
 * folder. Every save of the fixture's tests goes to one scratch folder, mostly to the same name,
 * so a later save in a test also replaces the result of the one before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "imagelib/status.h"
#include "support/saver_test_support.h"

using namespace saver_test;

namespace {

// Three bytes, shorter than the 18-byte TGA header, so no file the saver completes can be mistaken
// for it.
const Bytes kEarlierFile = {'o', 'l', 'd'};

// An image buffer with the given B, G, R, A pixels, row by row; spare bytes 0xEE.
ImagePtr MakeBgraImage(int32_t width, int32_t height, const Bytes& pixels) {
    // Rows are copied one at a time because the image's rows may be padded while `pixels` is
    // packed; `pixels` must hold at least width * height * 4 bytes.
    ImagePtr image = MakeImage(width, height, 4);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(PixelAt(image.get(), 0, y), pixels.data() + std::size_t(y) * width * 4,
                    std::size_t(width) * 4);
    return image;
}

// The 18 bytes expected before the pixels: type 2 is uncompressed true colour, and the sizes are
// 16-bit, low byte first, so neither may exceed 65535. In the last byte 0x20 puts the first row at
// the top and the low bits count the alpha bits, 8 or 0.
Bytes TgaHeader(int width, int height, bool withAlpha) {
    return {0,
            0,
            2,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(width & 0xFF),
            uint8_t(width >> 8),
            uint8_t(height & 0xFF),
            uint8_t(height >> 8),
            uint8_t(withAlpha ? 32 : 24),
            uint8_t(withAlpha ? 0x28 : 0x20)};
}

class TgaSave : public ::testing::Test {
protected:
    // Must stay declared before `target`, whose initialiser calls it.
    ScratchFolder folder;
    std::string target = folder.File("out.tga");

    // Holds only if the test wrote kEarlierFile to the target first and removed whatever else it
    // put in the folder. The exact listing also catches a partial or temporary file left by a
    // failed save.
    void ExpectOnlyTheEarlierFile() {
        EXPECT_EQ(ReadBytes(target), kEarlierFile);
        EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.tga"});
    }
};

TEST_F(TgaSave, ByteExactFiles) {
    struct Case {
        int32_t width, height;
        Bytes pixels;
        bool withAlpha;
        Bytes file;
    };
    // Pixels stay in B, G, R order in the file, and without alpha each fourth byte is dropped: 1
    // to 8 becomes 1, 2, 3, 5, 6, 7.
    const Case cases[] = {
        {1, 1, {10, 20, 30, 40}, true, {0, 0, 2, 0, 0, 0,    0,    0,    0,    0,    0,
                                        0, 1, 0, 1, 0, 0x20, 0x28, 0x0A, 0x14, 0x1E, 0x28}},
        {1, 1, {10, 20, 30, 40}, false, {0, 0, 2, 0, 0, 0,    0,    0,    0,    0,   0,
                                         0, 1, 0, 1, 0, 0x18, 0x20, 0x0A, 0x14, 0x1E}},
        {2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, false, {0, 0, 2, 0, 0,    0,    0, 0, 0, 0, 0, 0,
                                                 2, 0, 1, 0, 0x18, 0x20, 1, 2, 3, 5, 6, 7}},
        // 1 × 3: a 16-byte pitch, of which only the first 4 bytes of a row are written.
        {1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true, {0,    0,    2, 0,  0,  0, 0, 0,
                                                               0,    0,    0, 0,  1,  0, 3, 0,
                                                               0x20, 0x28, 1, 2,  3,  4, 5, 6,
                                                               7,    8,    9, 10, 11, 12}},
        {1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false, {0, 0, 2, 0, 0, 0, 0, 0,    0,
                                                                0, 0, 0, 1, 0, 3, 0, 0x18, 0x20,
                                                                1, 2, 3, 5, 6, 7, 9, 10,   11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " alpha " << c.withAlpha);
        ImagePtr image = MakeBgraImage(c.width, c.height, c.pixels);
        ASSERT_TRUE(SaveTGAFile(image.get(), target.c_str(), c.withAlpha));
        EXPECT_EQ(ReadBytes(target), c.file);
    }
}

TEST_F(TgaSave, LargeSizesInTheHeaderAndTheFileLength) {
    struct Case {
        int32_t width, height;
    };
    // 65535 is the largest size the header can hold, tried in each direction. 258 is 0x0102, so
    // swapped width bytes would show.
    for (const Case c : {Case{300, 2}, Case{65535, 1}, Case{3, 65535}, Case{258, 257}}) {
        ImagePtr image = MakeImage(c.width, c.height, 4, 0x5A);
        for (bool withAlpha : {true, false}) {
            ASSERT_TRUE(SaveTGAFile(image.get(), target.c_str(), withAlpha));
            const Bytes file = ReadBytes(target);
            // For 300 x 2 this is 18 + 2400 bytes with alpha and 18 + 1800 without.
            ASSERT_EQ(file.size(), 18 + std::size_t(c.width) * c.height * (withAlpha ? 4 : 3));
            EXPECT_EQ(Bytes(file.begin(), file.begin() + 18),
                      TgaHeader(c.width, c.height, withAlpha));
        }
    }
    // 300 is 0x012C; the two literals check the byte order without relying on TgaHeader.
    ImagePtr wide = MakeImage(300, 1, 4);
    ASSERT_TRUE(SaveTGAFile(wide.get(), target.c_str(), false));
    const Bytes file = ReadBytes(target);
    EXPECT_EQ(file[12], 0x2C);
    EXPECT_EQ(file[13], 0x01);
}

// Pillow reads the files back as the same picture (R, G, B order on its side), also
// for rows longer than the writer's buffer and its row pieces, and for a file large
// enough that its pieces are made on one thread and written on another (1021 wide:
// padded rows, so the 32-bit file is made piece by piece too).
TEST_F(TgaSave, PillowReadsThePictureBack) {
    struct Case {
        int32_t width, height;
    };
    for (const Case c : {Case{37, 5}, Case{2500, 9}, Case{20000, 2}, Case{1021, 700}}) {
        const Bytes bgra = RandomBytes(std::size_t(c.width) * c.height * 4, unsigned(c.width));
        ImagePtr image = MakeBgraImage(c.width, c.height, bgra);
        for (bool withAlpha : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << c.width << "x" << c.height << " alpha " << withAlpha);
            ASSERT_TRUE(SaveTGAFile(image.get(), target.c_str(), withAlpha));
            Bytes expected;
            // From B, G, R, A to R, G, B and perhaps A: 10, 20, 30, 40 becomes 30, 20, 10, 40.
            for (std::size_t i = 0; i < bgra.size(); i += 4) {
                expected.insert(expected.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
                if (withAlpha) expected.push_back(bgra[i + 3]);
            }
            // Handed over inside the loop, since the next round saves over the same target.
            independent_check::Keep(target, {.format = "TGA",
                                             .mode = withAlpha ? "RGBA" : "RGB",
                                             .width = c.width,
                                             .height = c.height,
                                             .pixels = expected});
        }
    }
}

TEST_F(TgaSave, RefusalsCreateAndChangeNoFile) {
    ImagePtr valid = MakeImage(2, 2, 4);
    ImagePtr grey = MakeImage(2, 2, 1);
    ImagePtr words = MakeImage(2, 2, 2);
    // One more than 16 bits hold: the header's low 16 bits would read as 0.
    ImagePtr tooWide = MakeImage(65536, 1, 4);
    ImagePtr tooTall = MakeImage(1, 65536, 4);
    ImagePtr unmarked = MakeImage(2, 2, 4);
    unmarked->hdr = 0;  // GetImageInfo refuses it
    std::filesystem::create_directory(folder.File("folder"));
    // Named strings, because the cases keep only their c_str() pointers and use them until the
    // loop ends.
    const std::string missing = folder.File("missing/out.tga");
    const std::string directory = folder.File("folder");
    struct Case {
        const char* what;
        const ImageHeader* image;
        const char* fileName;
    };
    const Case cases[] = {
        {"null image", nullptr, target.c_str()},
        {"null file name", valid.get(), nullptr},
        {"unmarked header", unmarked.get(), target.c_str()},
        {"bpp 1", grey.get(), target.c_str()},
        {"bpp 2", words.get(), target.c_str()},
        {"65536 wide", tooWide.get(), target.c_str()},
        {"65536 tall", tooTall.get(), target.c_str()},
        {"empty name", valid.get(), ""},
        {"missing folder", valid.get(), missing.c_str()},
        {"a directory", valid.get(), directory.c_str()},
    };
    WriteBytes(target, kEarlierFile);
    // A refusal is reported by the return value alone, so this text has to survive every call.
    imagelib::SetStatus("untouched");
    for (const Case& c : cases) {
        for (bool withAlpha : {true, false}) {
            EXPECT_FALSE(SaveTGAFile(c.image, c.fileName, withAlpha)) << c.what;
            EXPECT_EQ(Message(), "untouched") << c.what;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    // The listing below allows only out.tga, so the directory has to go first; it is checked for
    // leftovers before that.
    std::filesystem::remove(directory);
    ExpectOnlyTheEarlierFile();
}

TEST_F(TgaSave, ReplacesAnExistingFileCompletely) {
    // Far longer than the 22 bytes that replace it (18 of header, 4 of one pixel), so an old tail
    // left in place would show in the size.
    WriteBytes(target, RandomBytes(5000, 1));
    ImagePtr image = MakeBgraImage(1, 1, {10, 20, 30, 40});
    imagelib::SetStatus("untouched");
    ASSERT_TRUE(SaveTGAFile(image.get(), target.c_str(), true));
    EXPECT_EQ(Message(), "untouched");
    EXPECT_EQ(ReadBytes(target).size(), 22u);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.tga"});
}

// A suite name of its own lets a test filter select or leave out the tests that need a mount.
class TgaSaveFaults : public TgaSave {};

TEST_F(TgaSaveFaults, FullDisk) {
    // Mounted before the earlier file is written, as a mount hides what the folder held.
    SAVER_TEST_MOUNT_TMPFS_OR_SKIP(folder, "64k");
    WriteBytes(target, kEarlierFile);
    ImagePtr image = MakeImage(256, 256, 4);  // 192 or 256 KiB of pixels
    EXPECT_FALSE(SaveTGAFile(image.get(), target.c_str(), true));
    EXPECT_FALSE(SaveTGAFile(image.get(), target.c_str(), false));
    // Less than the writer's buffer but more than the disk has left: the failure
    // comes with the final flush.
    ImagePtr almost = MakeImage(100, 160, 4);
    // 18 + 100 * 160 * 4 is 64018 bytes, under the 65536 of the whole disk. The earlier file takes
    // a full page, and with 4 KiB pages that leaves 61440.
    EXPECT_FALSE(SaveTGAFile(almost.get(), target.c_str(), true));
    ImagePtr large = MakeImage(1024, 1024, 4);  // 3 MiB: made while the writes fail
    EXPECT_FALSE(SaveTGAFile(large.get(), target.c_str(), false));
    ExpectOnlyTheEarlierFile();
}

TEST_F(TgaSaveFaults, ReadOnlyFolder) {
    SAVER_TEST_MOUNT_TMPFS_OR_SKIP(folder, "64k");
    WriteBytes(target, kEarlierFile);
    // Only after the earlier file is in place, since nothing can be written from here on. The
    // image needs just 22 bytes, so lack of space cannot be what fails the save.
    ASSERT_TRUE(folder.RemountReadOnly());
    ImagePtr image = MakeImage(1, 1, 4);
    EXPECT_FALSE(SaveTGAFile(image.get(), target.c_str(), true));
    ExpectOnlyTheEarlierFile();
}

}  // namespace
