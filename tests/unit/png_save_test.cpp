/*
 * Checks SavePNGFile, which takes an image header with pixels behind it, and SaveBuffer32PNGFile,
 * which takes a bare 32-bit buffer, through their return value, status text and what they leave in
 * the folder. Both return -1 on success and 0 on failure, so a plain truth test would read them
 * backwards. The tests share one fixture with a scratch folder and a target path, and usually save
 * to that path, compare the message, then hand the file with its expected samples to an
 * independent decoder. Refusals, allocation failures and write errors are instead followed by a
 * look at the folder's contents.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "imagelib/status.h"
#include "support/saver_test_support.h"

using namespace saver_test;

namespace {

// Written and compared by strlen, so the terminating zero is not part of the file.
constexpr const char* kOldContent = "an earlier file";

// A header-only stand-in for an image buffer with arbitrary fields; the savers must
// refuse it before they read any pixel.
ImageHeader Header(int32_t hdr, int32_t bpp, int32_t width, int32_t height) {
    // Value-initialised, so a field not set below is zero instead of stack garbage.
    ImageHeader header{};
    header.hdr = hdr;
    header.bpp = bpp;
    header.width = width;
    header.height = height;
    // Fixed whatever the width, which is harmless only while no row is addressed. The packed-row
    // test, which does have its image read, replaces it with the true row size.
    header.pitch = 16;
    return header;
}

// Pixels that must never be read: any access faults.
const void* const kUnreadablePixels = reinterpret_cast<const void*>(uintptr_t{16});

// GoogleTest builds a new fixture object for each test, so no test sees another's files. Within
// one test the folder lives on, and loops overwrite the same target.
class PngSave : public ::testing::Test {
protected:
    // Must stay declared before target: members are initialised in declaration order, and target's
    // initialiser calls this object.
    ScratchFolder folder;
    std::string target = folder.File("out.png");

    // Kept for Pillow and pngcheck (independent_check.h), which must find these.
    void ExpectDecodes(const std::string& path, const std::string& mode, int width, int height,
                       const Bytes& pixels) {
        // Callers save to the same path again and again, so this belongs right after each
        // successful save, before the next one replaces the file.
        independent_check::Keep(path, {.format = "PNG",
                                       .mode = mode,
                                       .width = width,
                                       .height = height,
                                       .pixels = pixels,
                                       .pngcheck = true});
    }
    // A refused save leaves the earlier file as it was and adds none.
    void ExpectOnlyTheEarlierFile() {
        // Compares the whole content, so a truncated or partly overwritten file fails as well as a
        // replaced one.
        EXPECT_EQ(ReadBytes(target), Bytes(kOldContent, kOldContent + std::strlen(kOldContent)));
        // Naming the complete list of entries also catches a temporary file left under some other
        // name.
        EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.png"});
    }
    // Call it before the save under test. ExpectOnlyTheEarlierFile relies on this exact content
    // being in place.
    void WriteEarlierFile() {
        WriteBytes(target, Bytes(kOldContent, kOldContent + std::strlen(kOldContent)));
    }
};

// Most rows carry several faults at once, and the expected text shows which check comes first. The
// order is image, hdr, bpp, width, height, file name: hdrZero also has bpp 3, width 0, height 0
// and no name, yet only hdr is reported.
TEST_F(PngSave, ImageRefusalsInTheirOrder) {
    ImageHeader hdrZero = Header(0, 3, 0, 0);  // hdr is looked at before the rest
    ImageHeader bpp0 = Header(7, 0, 0, 0), bpp3 = Header(7, 3, 0, 0), bpp5 = Header(7, 5, 0, 0);
    ImageHeader width0 = Header(7, 4, 0, 0), widthNegative = Header(7, 1, -3, 5);
    ImageHeader height0 = Header(7, 2, 1, 0);
    // A real image, because the missing file name is reported only once every header check has
    // passed.
    ImagePtr valid = MakeImage(1, 1, 4);
    struct Case {
        const ImageHeader* image;
        const char* fileName;
        const char* text;
    };
    const char* name = target.c_str();
    const Case cases[] = {
        {nullptr, name, "SavePNGFile() failed (image=NULL) !"},
        {nullptr, nullptr, "SavePNGFile() failed (image=NULL) !"},
        {&hdrZero, nullptr, "SavePNGFile() failed no (img->hdr != 7) !"},
        {&bpp0, name, "SavePNGFile() failed (bpp must be 1,2 or 4) !"},
        {&bpp3, name, "SavePNGFile() failed (bpp must be 1,2 or 4) !"},
        {&bpp5, name, "SavePNGFile() failed (bpp must be 1,2 or 4) !"},
        {&width0, name, "SavePNGFile() failed (width<1) !"},
        {&widthNegative, name, "SavePNGFile() failed (width<1) !"},
        {&height0, nullptr, "SavePNGFile() failed (height<1) !"},
        {valid.get(), nullptr, "SavePNGFile() failed (filename=NULL) !"},
    };
    // Written once for all the rows: a save that got through by mistake anywhere in the loop would
    // still show in the check at the end.
    WriteEarlierFile();
    for (const Case& c : cases) {
        for (bool withAlpha : {true, false}) {
            EXPECT_EQ(SavePNGFile(c.image, c.fileName, withAlpha), 0) << c.text;
            EXPECT_EQ(Message(), c.text);
        }
    }
    ExpectOnlyTheEarlierFile();
}

// The same idea without hdr and bpp, which a bare buffer lacks: buffer, width, height, then file
// name. The first row breaks all four rules and must report the buffer.
TEST_F(PngSave, BufferRefusalsInTheirOrder) {
    const uint8_t pixels[4] = {1, 2, 3, 4};
    struct Case {
        const void* pixels;
        int32_t width, height;
        const char* fileName;
        const char* text;
    };
    const char* name = target.c_str();
    const Case cases[] = {
        {nullptr, 0, 0, nullptr, "SaveBuffer32PNGFile() failed (buffer=NULL) !"},
        {pixels, 0, 0, nullptr, "SaveBuffer32PNGFile() failed (width<1) !"},
        {pixels, -1, 1, name, "SaveBuffer32PNGFile() failed (width<1) !"},
        {pixels, 1, 0, nullptr, "SaveBuffer32PNGFile() failed (height<1) !"},
        {pixels, 1, INT32_MIN, name, "SaveBuffer32PNGFile() failed (height<1) !"},
        {pixels, 1, 1, nullptr, "SaveBuffer32PNGFile() failed (filename=NULL) !"},
    };
    WriteEarlierFile();
    for (const Case& c : cases) {
        for (bool withAlpha : {true, false}) {
            EXPECT_EQ(SaveBuffer32PNGFile(c.fileName, c.pixels, c.width, c.height, withAlpha), 0)
                << c.text;
            EXPECT_EQ(Message(), c.text);
        }
    }
    ExpectOnlyTheEarlierFile();
}

// Sizes whose staging buffer (or the encoder's data) would not fit are refused as
// out of memory before a pixel is read.
TEST_F(PngSave, OversizedImagesAreRefusedBeforeReadingPixels) {
    // The sizes sit where 32-bit arithmetic breaks. 65536 x 65536 is 2^32 pixels, which wraps to
    // 0; INT32_MAX x 1 at 4 bytes a pixel wraps to -4; 16384 x 32768 at 4 bytes is 2^31, one more
    // than INT32_MAX. The last is refused even at 1 byte a pixel, where it is 2^29 bytes.
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {
        {65536, 65536}, {INT32_MAX, INT32_MAX}, {INT32_MAX, 1}, {1, INT32_MAX}, {16384, 32768}};
    for (const Size& size : sizes) {
        for (bool withAlpha : {true, false}) {
            // The address is not null, so the call passes the buffer=NULL check and reaches the
            // size check.
            EXPECT_EQ(SaveBuffer32PNGFile(target.c_str(), kUnreadablePixels, size.width,
                                          size.height, withAlpha),
                      0);
            EXPECT_EQ(Message(), "SaveBuffer32PNGFile() out of memory !");
            for (int32_t bpp : {1, 2, 4}) {
                // Nothing but a header stands behind this pointer, so reading even the first pixel
                // would run past the object.
                const ImageHeader header = Header(7, bpp, size.width, size.height);
                EXPECT_EQ(SavePNGFile(&header, target.c_str(), withAlpha), 0);
                EXPECT_EQ(Message(), "SavePNGFile() out of memory !");
            }
        }
    }
    // No earlier file was written here, so even an empty output file would be noticed.
    EXPECT_TRUE(Entries(folder.path()).empty());
}

// The channel table, checked through Pillow: the file's mode and samples.
TEST_F(PngSave, ChannelTable) {
    // Image pixels of 4 bytes are stored blue first, so {1, 2, 3, 4} becomes R 3, G 2, B 1, A 4,
    // while the plain buffer is already in file order. With bpp 2 the bytes are grey and alpha,
    // taken as they are: 0x1F, 0xF8 gives 31, 248. For bpp 1 and 2 withAlpha changes nothing.
    struct Case {
        int32_t bpp;  // 0: a plain 32-bit buffer
        Bytes pixel;
        bool withAlpha;
        const char* mode;
        Bytes samples;
    };
    const Case cases[] = {
        {4, {1, 2, 3, 4}, true, "RGBA", {3, 2, 1, 4}},
        {4, {1, 2, 3, 4}, false, "RGB", {3, 2, 1}},
        {0, {1, 2, 3, 4}, true, "RGBA", {1, 2, 3, 4}},
        {0, {1, 2, 3, 4}, false, "RGB", {1, 2, 3}},
        {2, {0x1F, 0xF8}, true, "LA", {31, 248}},
        {2, {0x1F, 0xF8}, false, "LA", {31, 248}},
        {1, {77}, true, "L", {77}},
        {1, {77}, false, "L", {77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bpp " << c.bpp << " alpha " << c.withAlpha);
        // Overwrites the status, so that the text checked below must come from this save and not
        // from the round before.
        imagelib::SetStatus("stale");
        if (c.bpp == 0) {
            ASSERT_EQ(SaveBuffer32PNGFile(target.c_str(), c.pixel.data(), 1, 1, c.withAlpha), -1);
            EXPECT_EQ(Message(), "SaveBuffer32PNGFile() initialized");
        } else {
            ImagePtr image = MakeImage(1, 1, c.bpp);
            std::copy(c.pixel.begin(), c.pixel.end(), PixelAt(image.get(), 0, 0));
            ASSERT_EQ(SavePNGFile(image.get(), target.c_str(), c.withAlpha), -1);
            // This success text has no brackets after the name, unlike the buffer saver's. Both
            // are compared exactly.
            EXPECT_EQ(Message(), "SavePNGFile initialized");
        }
        ExpectDecodes(target, c.mode, 1, 1, c.samples);
    }
}

// The spare bytes after each row never reach the file: an image buffer with a
// padded pitch gives the same file as a hand-made one with packed rows.
TEST_F(PngSave, PaddedPitchGivesTheSameFileAsPacked) {
    struct Case {
        int32_t width, height, bpp;
    };
    for (const Case c : {Case{3, 4, 4}, Case{5, 3, 2}, Case{7, 2, 1}, Case{1, 5, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " bpp " << c.bpp);
        ImagePtr padded = MakeImage(c.width, c.height, c.bpp, 0xEE);
        // Without spare bytes at the row ends, both images would have the same layout and the
        // comparison below would prove nothing.
        ASSERT_GT(padded->pitch, c.width * c.bpp);
        const int32_t rowBytes = c.width * c.bpp;
        const Bytes pixels = RandomBytes(std::size_t(rowBytes) * c.height, 7);
        // Packed copy: header then rows exactly rowBytes apart.
        std::vector<ImageHeader> packedBlock(1 + pixels.size() / sizeof(ImageHeader) + 1);
        // The vector holds one header, then the pixel bytes counted in whole headers, plus one
        // more for the remainder that the division drops. Using ImageHeader as the element type
        // also keeps the block aligned for it.
        ImageHeader* packed = packedBlock.data();
        *packed = Header(7, c.bpp, c.width, c.height);
        // Replaces the 16 set by Header. For the 3-pixel row at 4 bytes the pitch becomes 12, so
        // rows follow each other without a gap.
        packed->pitch = rowBytes;
        // The pixels start directly behind the header, where the saver looks for them.
        std::memcpy(packed + 1, pixels.data(), pixels.size());
        for (int32_t y = 0; y < c.height; ++y)
            std::memcpy(PixelAt(padded.get(), 0, y), pixels.data() + std::size_t(y) * rowBytes,
                        std::size_t(rowBytes));
        for (bool withAlpha : {true, false}) {
            const std::string paddedFile = folder.File("padded.png");
            const std::string packedFile = folder.File("packed.png");
            ASSERT_EQ(SavePNGFile(padded.get(), paddedFile.c_str(), withAlpha), -1);
            ASSERT_EQ(SavePNGFile(packed, packedFile.c_str(), withAlpha), -1);
            // Compares the files byte for byte, so it also relies on the encoder giving the same
            // output for the same samples.
            EXPECT_EQ(ReadBytes(paddedFile), ReadBytes(packedFile));
            // Two equal files could both be broken, so one is also kept for decoding. Only its
            // format and size are stated, since the pixels are random bytes in the image's own
            // order.
            independent_check::Keep(
                paddedFile,
                {.format = "PNG", .width = c.width, .height = c.height, .pngcheck = true});
        }
    }
}

// Larger pictures, through every channel count, as Pillow decodes them.
TEST_F(PngSave, RandomPicturesDecodeToTheirPixels) {
    const int32_t width = 61, height = 37;
    // Sized for 4 bytes a pixel, 9028 bytes in all. The 1 and 2 byte pictures below use just the
    // first 2257 and 4514 of them.
    const Bytes source = RandomBytes(std::size_t(width) * height * 4, 11);
    struct Case {
        bool withAlpha;
        const char* mode;
        int channels;
    };
    for (const Case c : {Case{true, "RGBA", 4}, Case{false, "RGB", 3}}) {
        ASSERT_EQ(SaveBuffer32PNGFile(target.c_str(), source.data(), width, height, c.withAlpha),
                  -1);
        Bytes expected;
        // Steps over whole 4-byte pixels but copies only the channels kept, so for RGB the fourth
        // byte is skipped.
        for (std::size_t i = 0; i < source.size(); i += 4)
            expected.insert(expected.end(), source.begin() + long(i),
                            source.begin() + long(i) + c.channels);
        ExpectDecodes(target, c.mode, width, height, expected);
    }
    for (int32_t bpp : {1, 2}) {
        ImagePtr image = MakeImage(width, height, bpp);
        Bytes expected;
        for (int32_t y = 0; y < height; ++y) {
            // Source rows lie width * bpp apart, while the image has its own pitch, hence the copy
            // row by row.
            const uint8_t* row = source.data() + std::size_t(y) * width * bpp;
            std::memcpy(PixelAt(image.get(), 0, y), row, std::size_t(width) * bpp);
            expected.insert(expected.end(), row, row + width * bpp);
        }
        ASSERT_EQ(SavePNGFile(image.get(), target.c_str(), true), -1);
        ExpectDecodes(target, bpp == 1 ? "L" : "LA", width, height, expected);
    }
}

// Rows of several kinds in turn (noise, ramps, the row above again, slopes both
// ways), so that every filter is chosen and deflate finds matches near and far.
Bytes MixedPicture(int32_t rowBytes, int32_t height) {
    // The noise fill is also the raw material of the other rows: each takes its small variation
    // from the random byte it then replaces.
    Bytes pixels = RandomBytes(std::size_t(rowBytes) * height, 17);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + std::size_t(y) * rowBytes;
        // Row 0 has none above it. It falls under the noise kind, so the 0 used in its place never
        // reaches the picture.
        const uint8_t* up = y > 0 ? row - rowBytes : nullptr;
        for (int32_t i = 0; i < rowBytes; ++i) {
            // Both values are read before row[i] is overwritten. The row above is already
            // finished, so slopes build on its final bytes.
            const int above = up != nullptr ? up[i] : 0, noise = row[i] % 4;
            // Each kind lasts three rows, and the cycle repeats every twelve: rows 0-2 are noise,
            // 3-5 a ramp, 6-8 follow the row above, 9-11 add a slope to it. Of rows 6-8 only the
            // odd one, 7, is an exact copy. Sums wrap at 256, so the ramp at i = 60 starts again
            // from 44.
            switch (y / 3 % 4) {
                case 0: break;
                case 1: row[i] = uint8_t(i * 5 + noise); break;
                case 2: row[i] = uint8_t(above + (y % 2 ? 0 : noise)); break;
                default: row[i] = uint8_t(above + i * 3 + noise); break;
            }
        }
    }
    return pixels;
}

// Pictures of every channel count and of shapes that reach the encoder's edges:
// widths around the filter's vector sizes, one row, one column, and pictures of
// several strips, wide or tall, decode through Pillow to their pixels.
TEST_F(PngSave, ShapesAndChannelsDecodeToTheirPixels) {
    struct Case {
        int32_t width, height, bpp;
        bool withAlpha;
    };
    const Case cases[] = {
        {5, 3, 1, false},     {17, 9, 2, false},    {33, 7, 4, false},     {31, 12, 4, true},
        {1000, 1, 1, false},  {67, 1, 4, true},     {1, 40, 4, true},      {1, 70, 2, false},
        {700, 600, 4, false}, {1031, 300, 4, true}, {3, 700000, 1, false}, {1, 400000, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " bpp " << c.bpp << " alpha " << c.withAlpha);
        // Samples per pixel in the file. It differs from bpp only for a 4-byte image saved without
        // alpha, which gives 3.
        const int32_t channels = c.bpp == 4 ? (c.withAlpha ? 4 : 3) : c.bpp;
        // Built in the file's channel order, so it serves directly as the expected result. The
        // image is derived from it, not the reverse.
        const Bytes samples = MixedPicture(c.width * channels, c.height);
        ImagePtr image = MakeImage(c.width, c.height, c.bpp);
        ASSERT_NE(image, nullptr);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* s = samples.data() + (std::size_t(y) * c.width + x) * channels;
                uint8_t* p = PixelAt(image.get(), x, y);
                // Grey and grey-alpha pixels are copied as they are, and colour is swapped to blue
                // first. When alpha is to be dropped, the fourth byte gets 0x5A, so a saver that
                // let it through would produce wrong samples.
                if (c.bpp != 4)
                    std::copy(s, s + c.bpp, p);
                else
                    p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = channels == 4 ? s[3] : 0x5A;
            }
        ASSERT_EQ(SavePNGFile(image.get(), target.c_str(), c.withAlpha), -1) << Message();
        // Indexed by the channel count, which starts at 1; the empty entry only fills place 0.
        const char* modes[] = {"", "L", "LA", "RGB", "RGBA"};
        ExpectDecodes(target, modes[channels], c.width, c.height, samples);
    }
}

// Load → save → load gives the same pixel bytes, on pictures of several kinds.
TEST_F(PngSave, LoadSaveLoadKeepsThePixels) {
    // PngSuite pictures with alpha, plain colour, grey, palettes of different depths, a
    // single-pixel image and one with a transparent colour.
    for (const char* name : {"basn6a08.png", "basn2c08.png", "basn0g08.png", "basn3p08.png",
                             "s37n3p04.png", "s01n3p01.png", "tbrn2c08.png"}) {
        SCOPED_TRACE(name);
        const std::string source = std::string(IMAGELIB_TESTDATA) + "/pngsuite/" + name;
        // The loaded images are plain pointers, not ImagePtr, so they are released by hand at the
        // end of each round.
        ImageHeader* first = LoadRGBAFile(source.c_str());
        ASSERT_NE(first, nullptr) << Message();
        ASSERT_EQ(SavePNGFile(first, target.c_str(), true), -1);
        // The reload alone could not reveal a channel swap made by both loader and saver, since
        // the two would cancel out. An outside decoder sees the file as it is.
        Bytes rgba;  // what Pillow must find in the saved file
        for (int32_t y = 0; y < first->height; ++y)
            for (int32_t x = 0; x < first->width; ++x) {
                const uint8_t* p = PixelAt(first, x, y);
                rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
            }
        ExpectDecodes(target, "RGBA", first->width, first->height, rgba);
        ImageHeader* second = LoadRGBAFile(target.c_str());
        ASSERT_NE(second, nullptr) << Message();
        ASSERT_EQ(second->width, first->width);
        ASSERT_EQ(second->height, first->height);
        // Compares only the width * 4 bytes in use of each row, as the padding behind them need
        // not match.
        for (int32_t y = 0; y < first->height; ++y)
            EXPECT_EQ(std::memcmp(PixelAt(first, 0, y), PixelAt(second, 0, y),
                                  std::size_t(first->width) * 4),
                      0)
                << "row " << y;
        DestroyImage(first);
        DestroyImage(second);
    }
}

// The replacement keeps the earlier file's permissions, whatever the umask says.
TEST_F(PngSave, ReplacesAnExistingFileCompletelyKeepingItsPermissions) {
    // Far longer than a one-pixel PNG, so if the old content were overwritten in place without
    // being cut, the size limit below would catch its tail.
    WriteBytes(target, RandomBytes(100000, 3));
    // An unusual mode that a newly created file would hardly get by chance. Passed through the
    // umask below, 0604 would become 0600, so the reader bit for others survives only if the mode
    // is set explicitly.
    chmod(target.c_str(), 0604);
    const mode_t previous = umask(027);
    const uint8_t pixel[4] = {9, 8, 7, 6};
    const int32_t result = SaveBuffer32PNGFile(target.c_str(), pixel, 1, 1, true);
    // The umask belongs to the whole process, so it is restored before the assertion, which may
    // leave the test early.
    umask(previous);
    ASSERT_EQ(result, -1);
    ExpectDecodes(target, "RGBA", 1, 1, {9, 8, 7, 6});
    EXPECT_LT(ReadBytes(target).size(), 200u);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask removes the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0604u);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.png"});
}

// Every allocation of the encoder (at least the file's block and a thread's rows)
// may fail: the save reports out of memory, writes nothing and leaks nothing (the
// sanitizer build checks the last).
TEST_F(PngSave, AllocationFailuresReportOutOfMemory) {
    const int32_t width = 64, height = 48;
    const Bytes source = RandomBytes(std::size_t(width) * height * 4, 5);
    ImagePtr image = MakeImage(width, height, 4);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(PixelAt(image.get(), 0, y), source.data() + std::size_t(y) * width * 4,
                    std::size_t(width) * 4);
    const Bytes large = MixedPicture(1100 * 4, 600);
    struct Saver {
        const char* outOfMemory;
        std::function<int32_t()> save;
    };
    const Saver savers[] = {
        {"SavePNGFile() out of memory !",
         [&] { return SavePNGFile(image.get(), target.c_str(), true); }},
        {"SaveBuffer32PNGFile() out of memory !",
         [&] { return SaveBuffer32PNGFile(target.c_str(), source.data(), width, height, false); }},
        // several strips, each thread with blocks of its own
        {"SaveBuffer32PNGFile() out of memory !",
         [&] { return SaveBuffer32PNGFile(target.c_str(), large.data(), 1100, 600, true); }},
    };
    for (const Saver& saver : savers) {
        // Every early allocation, then ever sparser ones: the encoder makes thousands.
        long successes = 0;
        // Tries 0, 1, 2 up to 40 allowed allocations, then grows by a quarter: 50, 62, 77 and so
        // on. That keeps the number of rounds small even when a save needs thousands.
        for (;; successes = successes < 40 ? successes + 1 : successes * 5 / 4) {
            // Lives for one round only, so it is gone when the loop ends and the kept file is
            // handled without forced failures.
            AllocationFailures failures(successes);
            const int32_t result = saver.save();
            // The first save that gets all its allocations ends the loop and leaves its file for
            // the check below.
            if (result == -1) break;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Message(), saver.outOfMemory) << "after " << successes << " allocations";
            EXPECT_TRUE(Entries(folder.path()).empty());
            // Stops a saver that fails for some other reason from looping forever.
            ASSERT_LT(successes, 10000000) << "never succeeds";
        }
        // Counts 0 and 1 must both have failed, so the save made at least two allocations that the
        // test could refuse.
        EXPECT_GE(successes, 2) << "the encoder's own allocations were not reached";
        independent_check::Keep(target, {.format = "PNG", .pngcheck = true});
        // The next saver expects an empty folder after each failure, so this one's result has to
        // go.
        std::filesystem::remove(target);
    }
}

// Write failures: the save says so in its own words, the earlier file stays and no
// temporary file is left behind.
class PngSaveFaults : public PngSave {
protected:
    // 256 x 256 pixels at 4 bytes are 262144 bytes. Saved without alpha, 196608 remain, still
    // three times what the small disk holds.
    ImagePtr image = MakeImage(256, 256, 4);
    Bytes noise = RandomBytes(256 * 256 * 4, 13);  // incompressible: far more than 64 KiB

    void SetUp() override {
        for (int32_t y = 0; y < 256; ++y)
            std::memcpy(PixelAt(image.get(), 0, y), noise.data() + y * 1024, 1024);
    }
    // The name is valid as far as the argument checks go, so the failure must be reported as a
    // write error and not as a refusal.
    void ExpectBothSaversFail(const std::string& fileName) {
        EXPECT_EQ(SavePNGFile(image.get(), fileName.c_str(), true), 0);
        EXPECT_EQ(Message(), "SavePNGFile() failed to write file !");
        EXPECT_EQ(SaveBuffer32PNGFile(fileName.c_str(), noise.data(), 256, 256, false), 0);
        EXPECT_EQ(Message(), "SaveBuffer32PNGFile() failed to write file !");
    }
};

TEST_F(PngSaveFaults, FullDisk) {
    // Mounted before the earlier file is written, since a mount hides what the folder held until
    // then. The short earlier file fits, the noise picture does not, so the save runs out of space
    // while writing.
    SAVER_TEST_MOUNT_TMPFS_OR_SKIP(folder, "64k");
    WriteEarlierFile();
    ExpectBothSaversFail(target);
    ExpectOnlyTheEarlierFile();
}

TEST_F(PngSaveFaults, ReadOnlyFolder) {
    SAVER_TEST_MOUNT_TMPFS_OR_SKIP(folder, "64k");
    WriteEarlierFile();
    // Comes after the earlier file is written, which would no longer be possible afterwards.
    ASSERT_TRUE(folder.RemountReadOnly());
    // One pixel would easily fit in the 64 KiB, so this failure comes from the read-only folder
    // and not from lack of space.
    const uint8_t pixel[4] = {};
    EXPECT_EQ(SaveBuffer32PNGFile(target.c_str(), pixel, 1, 1, true), 0);
    EXPECT_EQ(Message(), "SaveBuffer32PNGFile() failed to write file !");
    ExpectBothSaversFail(target);
    ExpectOnlyTheEarlierFile();
}

TEST_F(PngSaveFaults, MissingFolderEmptyNameOrADirectory) {
    WriteEarlierFile();
    std::filesystem::create_directory(folder.File("folder"));
    ExpectBothSaversFail(folder.File("missing/out.png"));
    // An empty name is not NULL, so it passes the filename check and fails only when the file is
    // to be written.
    ExpectBothSaversFail("");
    ExpectBothSaversFail(folder.File("folder"));
    // The saver must not create missing parent folders.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
    // A directory as the target must neither be replaced nor have anything put inside it.
    EXPECT_TRUE(std::filesystem::is_empty(folder.File("folder")));
    // Removed first because the final check accepts out.png as the only entry.
    std::filesystem::remove(folder.File("folder"));
    ExpectOnlyTheEarlierFile();
}

}  // namespace
