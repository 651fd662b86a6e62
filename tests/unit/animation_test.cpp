// The animation loaders against Pillow's compositing of GIF, APNG and WebP files it
// wrote at build time; one frame for still pictures; the refusals, the frame limit and the
// allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/byte_builder.h"
#include "support/saver_test_support.h"

namespace {

using namespace saver_test;

// One ".frames" file in memory. `delays` and `rgba` run in parallel with one entry a frame, and
// each `rgba` entry holds packed R, G, B, A rows with no spare bytes between them.
struct Reference {
    int width = 0, height = 0, frames = 0, loops = 0;
    std::vector<int> delays;
    std::vector<Bytes> rgba;
};

// Parses whitespace-separated text: width, height, frame count and loop count, then for each frame
// a delay and one long word of hex digits. A file that cannot be opened leaves `frames` at 0, so
// the mistake shows up later, as a frame count that differs in ExpectFramesMatch.
Reference ReadReference(const std::string& path) {
    Reference reference;
    std::ifstream in(path);
    in >> reference.width >> reference.height >> reference.frames >> reference.loops;
    for (int i = 0; i < reference.frames; ++i) {
        // Read as a double so that a delay written with a fraction is taken whole: with an int,
        // "100.0" would stop at the point and leave ".0" to be read as the hex word.
        double delay = 0;
        std::string hex;
        in >> delay >> hex;
        reference.delays.push_back(int(delay));
        // The reference is good only until the next emplace_back may move the vector's elements,
        // so it is used within this round alone.
        Bytes& frame = reference.rgba.emplace_back();
        // Two digits make a byte: "ff00" gives 255, then 0. Testing k + 1 rather than size() - 1
        // keeps an empty word from wrapping round, and leaves a lone last digit unread.
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
            frame.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    return reference;
}

// Lets a test hold a load's result whether or not it succeeded: unique_ptr does not call the
// deleter for null, and an early return from a failed ASSERT still frees the animation.
struct AnimationDeleter {
    void operator()(ImageAnimation* animation) const { DestroyAnimation(animation); }
};
using AnimationPtr = std::unique_ptr<ImageAnimation, AnimationDeleter>;

// The animations and their references, written at build time (make_animations.py).
class Animations : public ::testing::Test {
protected:
    static std::string File(const std::string& name) {
        return std::string(IMAGELIB_ANIMATION_FIXTURES) + "/" + name;
    }
    // Owns the copies of the frames a reader hands out. As a fixture member it is freed even when
    // an ASSERT leaves the test halfway.
    std::vector<ImagePtr> copies_;
};

// Compares exactly, with no tolerance, and counts the colour of fully transparent pixels too. The
// frame count and the sizes are ASSERTs because they bound the indexes used after them; an ASSERT
// leaves only this function, so the calling test goes on.
void ExpectFramesMatch(const ImageAnimation& animation, const Reference& reference,
                       const std::string& name) {
    ASSERT_EQ(animation.frameCount, reference.frames) << name;
    EXPECT_EQ(animation.loopCount, reference.loops) << name;
    for (int i = 0; i < reference.frames; ++i) {
        const ImageHeader* frame = animation.frames[i];
        ASSERT_EQ(frame->width, reference.width);
        ASSERT_EQ(frame->height, reference.height);
        EXPECT_EQ(animation.delays[i], reference.delays[i]) << name << " frame " << i;
        // The largest difference over the whole frame is kept, so a bad frame gives one failure
        // rather than one for each channel of each pixel.
        int worst = 0;
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                // The two sides step differently from row to row: the frame by its pitch, which
                // may include spare bytes, the reference by width × 4. For a width of 5, reference
                // row 1 starts at byte 20 whatever the pitch is.
                const uint8_t* bgra = imagelib::ImagePixels(frame) + y * frame->pitch + x * 4;
                const uint8_t* rgba = reference.rgba[i].data() + (y * frame->width + x) * 4;
                // The library's pixels are B, G, R, A and the reference's R, G, B, A, so channels
                // 0 and 2 change places before the comparison.
                const int got[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(got[c] - rgba[c]));
            }
        EXPECT_EQ(worst, 0) << name << " frame " << i;
    }
}

TEST_F(Animations, MatchPillowFromFileAndMemory) {
    // The comma after the last unconditional name is allowed in a braced list, so the list stays
    // valid when WebP is left out.
    for (const char* name : {
             "opaque.gif", "twice.gif", "over.png", "dispose.png",
#if IMAGELIB_WITH_WEBP
                 "lossless.webp"
#endif
         }) {
        const Reference reference = ReadReference(File(name) + ".frames");
        const AnimationPtr fromFile(LoadRGBAAnimationFile(File(name).c_str()));
        ASSERT_TRUE(fromFile) << name << ": " << Message();
        // A successful load leaves a text as well, so the message alone does not mean failure. It
        // is checked here before another loader call can replace it.
        EXPECT_EQ(Message(), "LoadRGBAAnimationFile() initialized");
        ExpectFramesMatch(*fromFile, reference, name);
        const Bytes bytes = ReadBytes(File(name));
        const AnimationPtr fromMemory(LoadRGBAAnimationMemory(bytes.data(), int32_t(bytes.size())));
        ASSERT_TRUE(fromMemory) << name << ": " << Message();
        ExpectFramesMatch(*fromMemory, reference, name);
    }
}

// The frame reader gives the loader's frames, one at a time in one buffer, then 0
// for ever after; the info and the null cases.
TEST_F(Animations, FrameReaderGivesTheLoadersFrames) {
    for (const char* name : {
             "opaque.gif", "twice.gif", "over.png", "dispose.png",
#if IMAGELIB_WITH_WEBP
                 "lossless.webp"
#endif
         }) {
        const Reference reference = ReadReference(File(name) + ".frames");
        const Bytes bytes = ReadBytes(File(name));
        for (bool fromFile : {true, false}) {
            ImageAnimationReader* reader =
                fromFile ? OpenAnimationFile(File(name).c_str())
                         : OpenAnimationMemory(bytes.data(), int32_t(bytes.size()));
            ASSERT_NE(reader, nullptr) << name << ": " << Message();
            // `loops` starts at -1 so that a reported 0 can be told from a value that was never
            // written.
            int32_t width = 0, height = 0, loops = -1;
            EXPECT_EQ(GetAnimationInfo(reader, &width, &height, &loops), 1);
            EXPECT_EQ(width, reference.width);
            EXPECT_EQ(height, reference.height);
            EXPECT_EQ(loops, reference.loops) << name;
            // Asked before the first read on purpose: counting must not use up frames, since the
            // loop below still has to receive all of them.
            EXPECT_EQ(GetAnimationFrameCount(reader), reference.frames)
                << name << ", before any read";
            // A stand-alone struct that lets ExpectFramesMatch check the reader's frames as it
            // does a loader's. Its pointers are later borrowed from local vectors, so it must not
            // be given to DestroyAnimation.
            ImageAnimation animation{0, nullptr, nullptr, loops};
            std::vector<ImageHeader*> frames;
            std::vector<int32_t> delays;
            ImageHeader* frame = nullptr;
            int32_t delay = 0;
            while (ReadAnimationFrame(reader, &frame, &delay) == 1) {
                // Each read returns the same buffer with new contents, which is why every frame
                // must be copied before the next read. `frames` serves only this comparison of
                // pointers.
                ASSERT_TRUE(frames.empty() || frame == frames.back()) << "one buffer, reused";
                ImagePtr copy = MakeImage(frame->width, frame->height, 4);
                // Copied row by row, each side by its own pitch, so the copy does not depend on
                // the two pitches being equal.
                for (int y = 0; y < frame->height; ++y)
                    std::memcpy(imagelib::ImagePixels(copy.get()) + y * copy->pitch,
                                imagelib::ImagePixels(frame) + y * frame->pitch, frame->width * 4);
                frames.push_back(frame);
                copies_.push_back(std::move(copy));
                delays.push_back(delay);
            }
            // The loop stops on any result other than 1, an error included. This further read must
            // give 0, the plain end, and set the frame pointer to null.
            EXPECT_EQ(ReadAnimationFrame(reader, &frame, &delay), 0);
            EXPECT_EQ(frame, nullptr);
            // Closed before the comparison, which from here on touches only the copies.
            CloseAnimation(reader);
            std::vector<ImageHeader*> kept;
            for (ImagePtr& copy : copies_) kept.push_back(copy.get());
            animation.frameCount = int32_t(kept.size());
            animation.frames = kept.data();
            animation.delays = delays.data();
            ExpectFramesMatch(animation, reference, name);
            // Without this the pass from memory would add its frames to those from the file: three
            // frames would be compared as six.
            copies_.clear();
        }
    }
    EXPECT_EQ(OpenAnimationFile(nullptr), nullptr);
    EXPECT_EQ(Message(), "OpenAnimationFile() failed no filename !");
    // The six bytes are a valid GIF signature, yet the text names the size: the length is refused
    // before the format matters.
    EXPECT_EQ(OpenAnimationMemory("GIF89a", 6), nullptr);
    EXPECT_EQ(Message(), "OpenAnimationMemory() failed wrong buffersize !");
    EXPECT_EQ(OpenAnimationFile(File("missing.gif").c_str()), nullptr);
    EXPECT_EQ(Message(), "Unable to open file");
    // With no reader a read gives -1, so a caller can tell it from the 0 at the end of the frames,
    // while the info and the count give 0.
    EXPECT_EQ(ReadAnimationFrame(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(GetAnimationInfo(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(GetAnimationFrameCount(nullptr), 0);
    CloseAnimation(nullptr);
}

TEST_F(Animations, StillPictureIsOneFrame) {
    ImagePtr image = MakeImage(5, 3, 4, 0x7F);
    const std::string still =
        std::string(IMAGELIB_TEST_WORKDIR) + "/still." + std::to_string(getpid()) + ".png";
    // The savers return -1 for success. The process id in the name keeps test programs running at
    // the same time from sharing the file.
    ASSERT_EQ(SavePNGFile(image.get(), still.c_str(), true), -1);
    const AnimationPtr animation(LoadRGBAAnimationFile(still.c_str()));
    // Removed before the ASSERT, so that a failed load leaves no file behind.
    std::remove(still.c_str());
    ASSERT_TRUE(animation) << Message();
    EXPECT_EQ(animation->frameCount, 1);
    EXPECT_EQ(animation->delays[0], 0);
    EXPECT_EQ(animation->loopCount, 0);
    EXPECT_EQ(animation->frames[0]->width, 5);
}

TEST_F(Animations, RefusalsAndTheirTexts) {
    DestroyAnimation(nullptr);
    EXPECT_EQ(LoadRGBAAnimationFile(nullptr), nullptr);
    EXPECT_EQ(Message(), "LoadRGBAAnimationFile() failed no filename !");
    EXPECT_EQ(LoadRGBAAnimationFile(File("missing.gif").c_str()), nullptr);
    EXPECT_EQ(Message(), "Unable to open file");
    EXPECT_EQ(LoadRGBAAnimationMemory(nullptr, 100), nullptr);
    EXPECT_EQ(Message(), "LoadRGBAAnimationMemory() failed no buffer=NULL !");
    const Bytes junk(64, 0x55);
    // Nine bytes fail on their size alone; the same junk at 64 bytes gets as far as the search for
    // a known format and is refused with a different text.
    EXPECT_EQ(LoadRGBAAnimationMemory(junk.data(), 9), nullptr);
    EXPECT_EQ(Message(), "LoadRGBAAnimationMemory() failed wrong buffersize !");
    EXPECT_EQ(LoadRGBAAnimationMemory(junk.data(), int32_t(junk.size())), nullptr);
    EXPECT_EQ(Message(), "Image not of any known type, or corrupt");
    // Every cut of an animation is refused or loads; none crashes.
    for (const char* name : {"opaque.gif", "over.png", "dispose.png", "lossless.webp"}) {
        const Bytes bytes = ReadBytes(File(name));
        // Starts at 10 because 9 bytes are already refused for their size, then takes every
        // seventh length. Either outcome will do, as DestroyAnimation accepts null, so the WebP
        // file needs no #if here.
        for (std::size_t cut = 10; cut < bytes.size(); cut += 7)
            DestroyAnimation(LoadRGBAAnimationMemory(bytes.data(), int32_t(cut)));
    }
}

// A GIF animation claiming a canvas of 16384 × 8192 with two frames of one pixel: within
// the picture limit one frame at a time, beyond it for their sum, and refused
// before decoding. Without a comment to pad it, its bytes are too few for its
// canvas: refused as its still picture is, which holds a 1 KB file to less than
// the 512 MiB of frames it could claim.
TEST_F(Animations, FramesAreHeldToTheLimitsAndToTheStillPicturesBudget) {
    // 16384 × 8192 is 2^27 pixels, and two such frames make 2^28. The bare file has 32 + 2 × 15 +
    // 1 = 63 bytes, over two million pixels a byte; the comment brings it to 40223 bytes, about
    // 3337 a byte, which gets past the first refusal and on to the second.
    const struct {
        std::size_t padding;
        const char* refusal;
    } kCases[] = {{0, "Corrupt image: file too short for its size"},
                  {40000, "Image too large to decode"}};
    for (const auto& c : kCases) {
        // The header and the looping extension in one list (growing the 13-byte
        // header by insert trips a false -Warray-bounds in GCC 12 at -O2).
        Bytes gif = {'G', 'I', 'F',  '8',  '9',  'a',  0x00, 0x40, 0x00, 0x20, 0x00,
                     0,   0,   0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',  'A',
                     'P', 'E', '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00};
        // A GIF comment is a chain of blocks of at most 255 bytes, the length being a single byte.
        // The first round writes the introducer and the last one the closing 0: 40000 bytes make
        // 156 full blocks and one of 220. With no padding nothing is written at all.
        for (std::size_t left = c.padding; left > 0; left -= std::min<std::size_t>(left, 255)) {
            if (left == c.padding) gif.insert(gif.end(), {0x21, 0xFE});  // a comment
            const std::size_t block = std::min<std::size_t>(left, 255);
            gif.push_back(uint8_t(block));
            gif.insert(gif.end(), block, 'x');
            if (left == block) gif.push_back(0);
        }
        for (int frame = 0; frame < 2; ++frame) {
            // A 1 × 1 image at the origin. Its two data bytes, 0x4C 0x01, hold three 3-bit codes
            // read from the low bit up: 4 (clear), 1 (the pixel's colour index) and 5 (end).
            const uint8_t image[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0};
            gif.insert(gif.end(), image, image + sizeof image);
        }
        gif.push_back(0x3B);
        EXPECT_EQ(LoadRGBAAnimationMemory(gif.data(), int32_t(gif.size())), nullptr);
        EXPECT_EQ(Message(), c.refusal) << c.padding << " bytes of comment";
    }
}

// APNGs built chunk by chunk: 8-bit RGBA (or palette) frames whose zlib streams
// are stored blocks.
namespace apng {

using test_support::ByteVector;
using test_support::PutBe16;
using test_support::PutBe32;
using test_support::PutPngChunk;

// The 13 bytes of IHDR: the size, 8 bits a channel, the colour type (6 is RGBA, 3 a palette), then
// the default compression and filter and no interlacing.
ByteVector Header(uint32_t width, uint32_t height, uint8_t colourType = 6) {
    ByteVector data;
    PutBe32(data, width), PutBe32(data, height);
    data.insert(data.end(), {8, colourType, 0, 0, 0});
    return data;
}

// The 26 bytes of fcTL for a frame at offset 0, 0 that is left in place afterwards and overwrites
// what lies under it. The delay is a fraction of a second, by default 1/10. `sequence` must follow
// the numbering that fcTL and fdAT chunks share.
ByteVector FrameControl(uint32_t sequence, uint32_t width, uint32_t height,
                        uint32_t delayNumerator = 1, uint32_t delayDenominator = 10) {
    ByteVector data;
    PutBe32(data, sequence), PutBe32(data, width), PutBe32(data, height);
    PutBe32(data, 0), PutBe32(data, 0);
    PutBe16(data, delayNumerator), PutBe16(data, delayDenominator);
    data.insert(data.end(), {0, 0});
    return data;
}

// The rows of a `width` × `height` picture of `bytesPerPixel`, filter 0, as zlib.
ByteVector FrameData(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    ByteVector raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        // One-byte pixels are palette indexes, masked to 0..3 to stay inside the tests' four-entry
        // palette: x = 5, y = 2 gives 37 & 3 = 1. Four-byte pixels keep all eight bits.
        for (uint32_t x = 0; x < width * bytesPerPixel; ++x)
            raw.push_back(uint8_t((x * 7 + y) & (bytesPerPixel == 1 ? 3 : 255)));
    }
    return test_support::StoredZlib(raw);
}

ByteVector Signature() {
    return {137, 80, 78, 71, 13, 10, 26, 10};
}

// The second word is the number of plays, where 0 means for ever.
ByteVector AnimationControl(uint32_t frames) {
    ByteVector data;
    PutBe32(data, frames), PutBe32(data, 0);
    return data;
}

}  // namespace apng

// A second IHDR once the frames were checked against the first (a 64 × 64 frame
// composited onto a 1 × 1 canvas wrote past it), more than one PLTE or tRNS (each
// was copied into every frame), and either after the image data: all refused.
TEST_F(Animations, ApngChunksOutOfPlaceAreRefused) {
    using namespace apng;
    // Twelve bytes are four palette entries of three bytes each. The two alpha values cover the
    // first two entries; a PNG palette entry without one is opaque.
    const ByteVector palette(3 * 4, 0x40), alpha = {0x80, 0xFF};
    const struct {
        const char* name;
        uint8_t colourType;
        int extraHeader, palettes, alphas;  // before the first fcTL
        // In this case `palettes` is 0, so the late PLTE is the only one in the file and is
        // refused for its place, not as a second table.
        bool tableAfterData;
    } kCases[] = {
        {"second IHDR", 6, 1, 0, 0, false},  {"two PLTE", 3, 0, 2, 1, false},
        {"two tRNS", 3, 0, 1, 2, false},     {"PLTE after IDAT", 3, 0, 0, 0, true},
        {"1000 tRNS", 3, 0, 1, 1000, false},
    };
    for (const auto& c : kCases) {
        const uint32_t bytesPerPixel = c.colourType == 6 ? 4 : 1;
        ByteVector png = Signature();
        PutPngChunk(png, "IHDR", Header(64, 64, c.colourType));
        PutPngChunk(png, "acTL", AnimationControl(1));
        // Shrinks the claimed canvas to 1 × 1 while the frame control below still says 64 × 64.
        if (c.extraHeader) PutPngChunk(png, "IHDR", Header(1, 1, c.colourType));
        for (int i = 0; i < c.palettes; ++i) PutPngChunk(png, "PLTE", palette);
        for (int i = 0; i < c.alphas; ++i) PutPngChunk(png, "tRNS", alpha);
        PutPngChunk(png, "fcTL", FrameControl(0, 64, 64));
        PutPngChunk(png, "IDAT", FrameData(64, 64, bytesPerPixel));
        if (c.tableAfterData) PutPngChunk(png, "PLTE", palette);
        PutPngChunk(png, "IEND", {});
        // Held by the owning pointer so that a file accepted by mistake is still freed; the
        // EXPECTs after it let the remaining cases run.
        const AnimationPtr refused(LoadRGBAAnimationMemory(png.data(), int32_t(png.size())));
        EXPECT_FALSE(refused) << c.name;
        // stb's size query of the still picture may see the late PLTE first.
        EXPECT_TRUE(Message() == "Corrupt APNG" || (c.tableAfterData && Message() == "Corrupt PNG"))
            << c.name << ": " << Message();
    }
    // The same file with its tables in place loads.
    ByteVector png = Signature();
    // Guards the cases above: if the helpers built a broken file, those would be refused for the
    // wrong reason, and this one would fail to load.
    PutPngChunk(png, "IHDR", Header(64, 64, 3));
    PutPngChunk(png, "acTL", AnimationControl(1));
    PutPngChunk(png, "PLTE", palette);
    PutPngChunk(png, "tRNS", alpha);
    PutPngChunk(png, "fcTL", FrameControl(0, 64, 64));
    PutPngChunk(png, "IDAT", FrameData(64, 64, 1));
    PutPngChunk(png, "IEND", {});
    const AnimationPtr loaded(LoadRGBAAnimationMemory(png.data(), int32_t(png.size())));
    ASSERT_TRUE(loaded) << Message();
    EXPECT_EQ(loaded->frames[0]->width, 64);
}

// What a file leaves unsaid: an APNG delay whose denominator is 0 counts in
// hundredths of a second; a GIF without the looping extension plays once (its
// loop count 1), one with it as often as it says (0: for ever).
TEST_F(Animations, DefaultsForTheDelayAndTheLoopCount) {
    using namespace apng;
    ByteVector png = Signature();
    PutPngChunk(png, "IHDR", Header(2, 2));
    PutPngChunk(png, "acTL", AnimationControl(2));
    PutPngChunk(png, "fcTL", FrameControl(0, 2, 2, 7, 0));
    PutPngChunk(png, "IDAT", FrameData(2, 2, 4));
    PutPngChunk(png, "fcTL", FrameControl(1, 2, 2, 3, 1000));
    ByteVector second;
    // An fdAT chunk is image data behind a sequence number. IDAT carries none, so the numbers run
    // 0 and 1 for the two fcTL chunks and 2 here.
    PutBe32(second, 2);
    const ByteVector data = FrameData(2, 2, 4);
    second.insert(second.end(), data.begin(), data.end());
    PutPngChunk(png, "fdAT", second);
    PutPngChunk(png, "IEND", {});
    const AnimationPtr played(LoadRGBAAnimationMemory(png.data(), int32_t(png.size())));
    ASSERT_TRUE(played) << Message();
    ASSERT_EQ(played->frameCount, 2);
    // 7 over 0 is taken as 7/100 s, so 70 ms; the second frame's 3/1000 s is 3 ms, which is passed
    // on without being raised to a minimum.
    EXPECT_EQ(played->delays[0], 70);
    EXPECT_EQ(played->delays[1], 3);

    // An application extension with an 11-byte name, then a 3-byte block: the id 1 and the loop
    // count as a 16-bit 0, closed by an empty block.
    const ByteVector loop = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                             'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    for (const bool looping : {false, true}) {
        // A 2 × 2 canvas; the flag 0x80 announces a global table of two colours, black and white,
        // which must follow the 13-byte header directly. The loop extension can therefore only be
        // appended after these 19 bytes.
        ByteVector gif = {'G',  'I', 'F', '8', '9', 'a', 2,   0,   2,  0,
                          0x80, 0,   0,   0,   0,   0,   255, 255, 255};
        if (looping) gif.insert(gif.end(), loop.begin(), loop.end());
        for (int frame = 0; frame < 2; ++frame)
            gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0});
        gif.push_back(0x3B);
        const AnimationPtr gifPlayed(LoadRGBAAnimationMemory(gif.data(), int32_t(gif.size())));
        ASSERT_TRUE(gifPlayed) << Message();
        EXPECT_EQ(gifPlayed->loopCount, looping ? 0 : 1) << (looping ? "looping" : "once");
    }
}

TEST_F(Animations, EveryAllocationFailureIsReported) {
    for (const char* name : {"opaque.gif", "dispose.png"}) {
        const Bytes bytes = ReadBytes(File(name));
        bool loaded = false;
        // Lets one more allocation succeed each round, so every allocation of the load fails once,
        // until a load gets through. The bound keeps a load that never succeeds from looping for
        // ever, and the check after the loop reports it.
        for (long successes = 0; successes < 10000 && !loaded; ++successes) {
            const long live = imagelib::LiveAllocations();
            {
                // Declared before the animation so that it is destroyed after it. The inner block
                // ends both before the live blocks are counted, so a successful load must balance
                // out as well.
                const AllocationFailures failures(successes);
                const AnimationPtr animation(
                    LoadRGBAAnimationMemory(bytes.data(), int32_t(bytes.size())));
                loaded = animation != nullptr;
                if (!loaded) {
                    EXPECT_NE(Message(), "LoadRGBAAnimationMemory() initialized");
                }
            }
            EXPECT_EQ(imagelib::LiveAllocations(), live) << name << " " << successes;
        }
        EXPECT_TRUE(loaded) << name;
    }
}

}  // namespace

// Animated cursors built chunk by chunk around icons the library writes: the
// steps as "seq " and "rate" give them, as an animation and as a still (the first
// step's frame); a step naming a frame that is not there is refused.
namespace ani {

using test_support::ByteVector;
using test_support::PutLe32;
using test_support::PutText;

// A RIFF chunk: the size field leaves out the padding byte that brings odd data to an even length.
// Five bytes of data are written with size 5 but take 4 + 4 + 6 = 14 bytes.
void PutChunk(ByteVector& out, const char* id, const ByteVector& data) {
    PutText(out, id);
    PutLe32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}

ByteVector Words(std::initializer_list<uint32_t> words) {
    ByteVector out;
    for (uint32_t word : words) PutLe32(out, word);
    return out;
}

// Built from the inside out, because each size stands before its contents. `seq` sets the step
// count in the header, so `rate` needs as many entries; its unit is 1/60 s. The header is nine
// words, 36 bytes, ending in the default rate 6 and the flags 3 (icon frames, with a sequence).
ByteVector File(const std::vector<ByteVector>& icons, std::initializer_list<uint32_t> seq,
                std::initializer_list<uint32_t> rate) {
    ByteVector body;
    PutText(body, "ACON");
    PutChunk(body, "anih",
             Words({36, uint32_t(icons.size()), uint32_t(seq.size()), 0, 0, 0, 0, 6, 3}));
    PutChunk(body, "rate", Words(rate));
    PutChunk(body, "seq ", Words(seq));
    ByteVector frames;
    PutText(frames, "fram");
    for (const ByteVector& icon : icons) PutChunk(frames, "icon", icon);
    PutChunk(body, "LIST", frames);
    ByteVector file;
    PutText(file, "RIFF");
    // The RIFF size counts the "ACON" mark and everything after it, but not these first eight
    // bytes.
    PutLe32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace ani

TEST_F(Animations, AnimatedCursorsPlayTheirSteps) {
    std::vector<ani::ByteVector> icons;
    // Every byte of an icon's pixels is its shade, so a single byte later tells which icon a step
    // shows.
    for (uint8_t shade : {0x20, 0xC0}) {
        const std::string path = std::string(IMAGELIB_TEST_WORKDIR) + "/frame." +
                                 std::to_string(getpid()) + "." + std::to_string(shade) + ".cur";
        ImagePtr frame = MakeImage(7, 5, 4, shade);
        ASSERT_EQ(SaveCursorFile(frame.get(), path.c_str(), 3, 2), -1) << Message();
        icons.push_back(ReadBytes(path));
        std::remove(path.c_str());
    }
    // Three steps from two icons: 0xC0, 0x20, 0xC0. The rates in sixtieths of a second come to
    // 100, 200 and 500 ms, for instance 12 × 1000 / 60 = 200. The qualifier is needed, as plain
    // File is the fixture's path helper.
    const ani::ByteVector file = ani::File(icons, {1, 0, 1}, {6, 12, 30});
    const AnimationPtr animation(LoadRGBAAnimationMemory(file.data(), int32_t(file.size())));
    ASSERT_TRUE(animation) << Message();
    ASSERT_EQ(animation->frameCount, 3);
    EXPECT_EQ(animation->loopCount, 0);
    const int32_t delays[3] = {100, 200, 500};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animation->delays[i], delays[i]);
        EXPECT_EQ(animation->frames[i]->width, 7);
        EXPECT_EQ(imagelib::ImagePixels(animation->frames[i])[0], i == 1 ? 0x20 : 0xC0) << i;
    }
    const ImagePtr still(LoadRGBAMemory(file.data(), int32_t(file.size())));
    ASSERT_TRUE(still) << Message();
    // The first step names icon 1, so a still that simply took the first stored icon would show
    // 0x20 and fail.
    EXPECT_EQ(imagelib::ImagePixels(still.get())[0], 0xC0);
    // With two icons the valid indexes are 0 and 1. The first step is valid, so the refusal has to
    // come from checking the later one.
    const ani::ByteVector missing = ani::File(icons, {0, 2}, {6, 6});
    EXPECT_EQ(LoadRGBAAnimationMemory(missing.data(), int32_t(missing.size())), nullptr);
    EXPECT_EQ(Message(), "Corrupt ANI");
    // Both loaders read the same cut file, since the still picture is found through the steps too;
    // null results are fine for both Destroy calls.
    for (std::size_t cut = 10; cut < file.size(); cut += 5) {
        DestroyAnimation(LoadRGBAAnimationMemory(file.data(), int32_t(cut)));
        DestroyImage(LoadRGBAMemory(file.data(), int32_t(cut)));
    }
    for (long successes = 0; successes < 2000; ++successes) {
        const long live = imagelib::LiveAllocations();
        bool loaded = false;
        {
            const AllocationFailures failures(successes);
            const AnimationPtr again(LoadRGBAAnimationMemory(file.data(), int32_t(file.size())));
            loaded = again != nullptr;
        }
        // Checked before the break, so the round that loads must also have given back every block
        // once `again` is gone.
        EXPECT_EQ(imagelib::LiveAllocations(), live) << successes;
        if (loaded) break;
    }
}
