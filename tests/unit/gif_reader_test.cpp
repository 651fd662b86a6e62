// The GIF reader against gdk-pixbuf's and Pillow's decoding of files built byte by
// byte (tests/data/make_gif_corpus.py), each case compared with the peer that
// follows the rule browsers keep; and against its own rules where no peer does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/saver_test_support.h"

namespace {

using namespace saver_test;

struct Frames {
    int width = 0, height = 0, loops = 0;
    std::vector<int> delays;
    std::vector<Bytes> rgba;  // fully transparent pixels as 0, 0, 0, 0
};

void ClearTransparent(Bytes& rgba) {
    for (std::size_t at = 0; at + 3 < rgba.size(); at += 4)
        if (rgba[at + 3] == 0) rgba[at] = rgba[at + 1] = rgba[at + 2] = 0;
}

// A peer's frames; none when the peer is missing or refused the file.
std::optional<Frames> ReadPeer(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Frames frames;
    int count = 0;
    in >> frames.width >> frames.height >> count >> frames.loops;
    for (int i = 0; i < count; ++i) {
        int delay = 0;
        std::string hex;
        in >> delay >> hex;
        frames.delays.push_back(delay);
        Bytes& rgba = frames.rgba.emplace_back();
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
            rgba.push_back(uint8_t(std::stoi(hex.substr(k, 2), nullptr, 16)));
        ClearTransparent(rgba);
    }
    return frames;
}

std::optional<Frames> ReadOurs(const Bytes& gif) {
    ImageAnimation* animation = LoadRGBAAnimationMemory(gif.data(), int32_t(gif.size()));
    if (animation == nullptr) return std::nullopt;
    Frames frames;
    frames.loops = animation->loopCount;
    for (int i = 0; i < animation->frameCount; ++i) {
        const ImageHeader* frame = animation->frames[i];
        frames.width = frame->width, frames.height = frame->height;
        frames.delays.push_back(animation->delays[i]);
        Bytes& rgba = frames.rgba.emplace_back();
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                const uint8_t* p = imagelib::ImagePixels(frame) + y * frame->pitch + x * 4;
                rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
            }
        ClearTransparent(rgba);
    }
    DestroyAnimation(animation);
    return frames;
}

// The corpus and the peers' frames, written at build time (make_gif_corpus.py).
class GifCorpus : public ::testing::Test {
protected:
    static std::string File(const std::string& name) {
        return std::string(IMAGELIB_GIF_CORPUS) + "/" + name + ".gif";
    }
};

enum Peer { kPixbuf = 1, kPillow = 2 };

// Each case: what the file holds (frames, loops, delays) and which peers draw it
// as browsers do; `peerFrame` maps our frames to the peer's where the peer makes
// a frame of every image (a file not marked as an animation).
struct Case {
    const char* name;
    int peers;
    int loops;
    std::vector<int> delays;
    std::vector<int> peerFrame = {};
};

const Case kCases[] = {
    {"basic", kPixbuf | kPillow, 1, {0}},
    {"no_leading_clear", kPixbuf | kPillow, 1, {0}},
    {"no_end_code", kPixbuf | kPillow, 1, {0}},
    {"extra_after_end", kPixbuf | kPillow, 1, {0}},
    {"full_table_no_clear", kPixbuf | kPillow, 1, {0}},
    {"full_table_cleared", kPixbuf | kPillow, 1, {0}},
    {"code_beyond_table", kPixbuf, 1, {0}},
    {"interlaced", kPixbuf | kPillow, 1, {0}},
    // Pillow fills the canvas around the image with the background colour.
    {"local_table", kPixbuf, 1, {0}},
    // Pillow draws an index past the table in its own colours, not black.
    {"index_beyond_table", kPixbuf, 1, {0}},
    {"transparency", kPixbuf | kPillow, 1, {0}},
    {"transparent_beyond_table", kPixbuf, 1, {0}},
    // Pillow widens the canvas to hold the image instead of clipping it.
    {"partly_outside", kPixbuf, 1, {0}},
    {"wholly_outside", kPixbuf, 0, {100, 100}},
    {"disposals", kPixbuf, 0, {100, 200, 300, 400, 500}},
    {"dispose_background_to_transparent", kPixbuf, 0, {100, 100}},
    {"dispose_previous_first", kPixbuf, 0, {100, 100}},
    {"multi_image_still", kPixbuf, 1, {0}, {2}},
    {"delays_make_frames", kPixbuf, 1, {50, 70}, {0, 2}},
    {"loop_in_gif87a", kPixbuf | kPillow, 3, {0, 0}},
    {"animexts_loop", kPixbuf, 0, {10, 0}},
    {"no_trailer", kPillow, 1, {0}},
    {"zero_size", 0, 0, {100, 100, 100}},
    {"no_table", 0, 1, {0}},
    {"cut_in_data", 0, 1, {0}},
};

TEST_F(GifCorpus, FramesAsBrowsersShowThem) {
    int compared = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::optional<Frames> ours = ReadOurs(ReadBytes(File(c.name)));
        ASSERT_TRUE(ours) << Message();
        EXPECT_EQ(ours->width, c.name == std::string("full_table_no_clear") ||
                                       c.name == std::string("full_table_cleared")
                                   ? 96
                                   : 12);
        EXPECT_EQ(ours->delays, c.delays);
        EXPECT_EQ(ours->loops, c.loops);
        for (const auto& [peer, suffix] : {std::pair{kPixbuf, ".pixbuf"}, {kPillow, ".pillow"}}) {
            if (!(c.peers & peer)) continue;
            const std::optional<Frames> theirs = ReadPeer(File(c.name) + suffix);
            if (!theirs) continue;  // the peer is not installed
            ++compared;
            for (std::size_t i = 0; i < ours->rgba.size(); ++i) {
                const std::size_t j = c.peerFrame.empty() ? i : std::size_t(c.peerFrame[i]);
                ASSERT_LT(j, theirs->rgba.size()) << suffix;
                EXPECT_EQ(ours->rgba[i], theirs->rgba[j]) << suffix << " frame " << i;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// Where neither peer follows browsers: a frame with no colour table is drawn in
// black; an image of no width draws nothing but is a frame; pixels missing at the
// end of cut data stay transparent.
TEST_F(GifCorpus, RulesNoPeerKeeps) {
    const Frames noTable = *ReadOurs(ReadBytes(File("no_table")));
    for (std::size_t at = 0; at < noTable.rgba[0].size(); at += 4)
        ASSERT_EQ(noTable.rgba[0][at] + noTable.rgba[0][at + 3], 255) << at;
    const Frames zero = *ReadOurs(ReadBytes(File("zero_size")));
    EXPECT_EQ(zero.rgba[1], zero.rgba[0]);
    const uint8_t yellow[4] = {240, 240, 20, 255};
    EXPECT_EQ(0, std::memcmp(&zero.rgba[2][(3 * 12 + 3) * 4], yellow, 4));
    const Frames basic = *ReadOurs(ReadBytes(File("basic")));
    const Frames cut = *ReadOurs(ReadBytes(File("cut_in_data")));
    const Bytes& whole = basic.rgba[0];
    const Bytes& part = cut.rgba[0];
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 12 * 4, part.begin()));
    EXPECT_EQ(Bytes(part.end() - 12 * 4, part.end()), Bytes(12 * 4, 0));
}

// The still picture is the first a player shows: the images of a file not marked
// as an animation drawn together, or an animation's first frame.
TEST_F(GifCorpus, StillIsTheFirstPicture) {
    for (const char* name : {"multi_image_still", "disposals", "delays_make_frames"}) {
        const Bytes bytes = ReadBytes(File(name));
        const ImagePtr still(LoadRGBAMemory(bytes.data(), int32_t(bytes.size())));
        ASSERT_TRUE(still) << name << ": " << Message();
        const Frames frames = *ReadOurs(bytes);
        for (int y = 0; y < still->height; ++y)
            for (int x = 0; x < still->width; ++x) {
                const uint8_t* p = imagelib::ImagePixels(still.get()) + y * still->pitch + x * 4;
                const uint8_t* q = &frames.rgba[0][(y * still->width + x) * 4];
                ASSERT_TRUE(p[3] == 0 ? q[3] == 0 : p[2] == q[0] && p[1] == q[1] && p[0] == q[2])
                    << name << " " << x << "," << y;
            }
    }
}

// A file with no image, or whose only image has no decoding (a minimum code size
// above 11), is refused; every cut of a file loads or is refused.
TEST_F(GifCorpus, RefusalsAndCuts) {
    const Bytes noImage = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, ';'};
    EXPECT_EQ(LoadRGBAMemory(noImage.data(), int32_t(noImage.size())), nullptr);
    EXPECT_EQ(Message(), "Corrupt GIF");
    Bytes badCode = ReadBytes(File("basic"));
    badCode[13 + 12 + 10] = 12;  // screen, table, descriptor: the code size
    EXPECT_EQ(LoadRGBAMemory(badCode.data(), int32_t(badCode.size())), nullptr);
    EXPECT_EQ(Message(), "Corrupt GIF");
    const Bytes disposals = ReadBytes(File("disposals"));
    for (std::size_t cut = 10; cut < disposals.size(); ++cut) {
        DestroyImage(LoadRGBAMemory(disposals.data(), int32_t(cut)));
        DestroyAnimation(LoadRGBAAnimationMemory(disposals.data(), int32_t(cut)));
    }
}

// Every allocation failure of an animation that restores to the previous picture
// is reported, through the loader and the frame reader, and nothing leaks.
TEST_F(GifCorpus, EveryAllocationFailureIsReported) {
    const Bytes bytes = ReadBytes(File("disposals"));
    for (bool frameReader : {false, true}) {
        bool read = false;
        for (long successes = 0; successes < 1000 && !read; ++successes) {
            const long live = imagelib::LiveAllocations();
            {
                const AllocationFailures failures(successes);
                if (!frameReader) {
                    ImageAnimation* animation =
                        LoadRGBAAnimationMemory(bytes.data(), int32_t(bytes.size()));
                    read = animation != nullptr;
                    DestroyAnimation(animation);
                } else if (ImageAnimationReader* reader =
                               OpenAnimationMemory(bytes.data(), int32_t(bytes.size()))) {
                    ImageHeader* frame = nullptr;
                    int32_t delay = 0, step = 0, frames = 0;
                    while ((step = ReadAnimationFrame(reader, &frame, &delay)) == 1) ++frames;
                    read = step == 0 && frames == 5;
                    CloseAnimation(reader);
                }
            }
            EXPECT_EQ(imagelib::LiveAllocations(), live) << frameReader << " " << successes;
        }
        EXPECT_TRUE(read) << frameReader;
    }
}

}  // namespace
