// The PNG reader on its own, through a small target: the pixels and refusals of
// the stb path (imagelib::DecodeMemory) on the PngSuite, the format fixtures and
// generated files, at every vector level; its row kernels against their plain
// forms; damaged, cut and oversized files; and failing allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/png_rows.h"
#include "imagelib/decode/reader.h"
#include "imagelib/imagelib.h"
#include "support/crc32.h"
#include "support/decoded_picture.h"
#include "support/files.h"

namespace imagelib::decode {
// A const object at namespace scope has internal linkage unless it is declared extern, so without
// the keyword these lines would declare new objects instead of naming the library's two readers.
extern const Reader kPngReader;
extern const Reader kStbPngReader;
}  // namespace imagelib::decode

namespace {

using imagelib::decode::Bytes;
using imagelib::decode::PngSimd;
using imagelib::decode::ReadStatus;
using File = std::vector<uint8_t>;

using test_support::Decode;
using test_support::ReadFile;

constexpr uint8_t kGuard = 0xA5;
// Under AddressSanitizer the room ends at the block's end, where its redzone
// catches a read past it as well as a write; elsewhere guard bytes catch writes.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kGuardBytes = 0;
#else
// Where the count above is zero, GuardsIntact compares an empty range and holds by itself, so the
// same expectations run in both builds and the sanitizer does the catching.
constexpr std::size_t kGuardBytes = 64;
#endif

// Rows from the library's allocator (so that failing allocations reach them), with
// the room behind them when `giveRoom`, and guard bytes after all of it.
class Target final : public imagelib::decode::ImageTarget {
public:
    explicit Target(bool giveRoom) : giveRoom_(giveRoom) {}
    // The target owns block_ through a raw pointer and releases it in its destructor, so a copy
    // would release the same block twice.
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() { imagelib::Release(block_); }

    // Passes the reader's wish for extra bytes on to Make, or grants none of it when the target
    // was built without room. The amount granted goes back through roomGiven, which may be null,
    // and the reader has to keep to it: asked for 1000 bytes, a target without room answers 0 and
    // the guard bytes start right after the last row.
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t room,
                          std::size_t* roomGiven) override {
        const std::size_t given = giveRoom_ ? room : 0;
        if (roomGiven != nullptr) *roomGiven = given;
        return Make(width, height, given, pitch);
    }

    // Counts the requests for rows. A target serves one decode and one request: a second call of
    // Make would overwrite block_ without releasing the first block, so ThroughReader expects at
    // most one.
    int calls = 0;

    // The rows packed, B, G, R, A.
    File Pixels() const {
        // Copies width_ * 4 bytes of each row and drops the padding up to the pitch, which still
        // holds the fill value and would not compare equal to the packed pixels of the stb path.
        // Before a request for rows height_ is 0 and the result is empty; after a failed one
        // block_ is null, so this is called on a decoded picture.
        File out;
        for (int32_t y = 0; y < height_; ++y)
            out.insert(out.end(), block_ + std::size_t(y) * pitch_,
                       block_ + std::size_t(y) * pitch_ + width_ * 4);
        return out;
    }
    bool GuardsIntact() const {
        // The guard bytes begin at size_, after the room that was granted, so the reader may write
        // into that room but not one byte beyond it.
        return std::all_of(block_ + size_, block_ + size_ + kGuardBytes,
                           [](uint8_t b) { return b == kGuard; });
    }

private:
    uint8_t* Make(int32_t width, int32_t height, std::size_t room, int32_t* pitch) {
        ++calls;
        // The pitch is the row's bytes rounded up to a multiple of 16: a width of 5 takes 20 bytes
        // and gets 32, a width of 4 takes 16 and stays at 16. A reader that assumed packed rows
        // would therefore put later rows in the wrong place for most widths.
        width_ = width, height_ = height, pitch_ = (width * 4 + 15) / 16 * 16;
        size_ = std::size_t(height) * pitch_ + room;
        block_ = static_cast<uint8_t*>(imagelib::Allocate(size_ + kGuardBytes));
        // A null return is how a failed allocation reaches the reader; OutOfMemorySweep brings
        // this about on purpose. The sizes are already set by then although there is no block
        // behind them.
        if (block_ == nullptr) return nullptr;
        // A fill other than zero makes pixels that the reader leaves unwritten show up as
        // differences, even where the right value would be 0.
        std::memset(block_, 0xCD, size_);
        std::memset(block_ + size_, kGuard, kGuardBytes);
        *pitch = pitch_;
        return block_;
    }

    bool giveRoom_;
    uint8_t* block_ = nullptr;
    // Rows and granted room together, without the guard bytes that follow.
    std::size_t size_ = 0;
    int32_t width_ = 0, height_ = 0, pitch_ = 0;
};

// What one path made of a file. A decoded picture has an empty text, and a refusal has no pixels
// and a text that is not empty, so comparing both fields also catches one path decoding what the
// other refuses.
struct Outcome {
    File pixels;
    std::string text;
};

// The stb path the reader replaces: the stb row after the dispatcher's checks.
imagelib::decode::ReadOutcome StbPath(Bytes bytes, imagelib::decode::ImageTarget& target) {
    using namespace imagelib::decode;
    // The header is read first because the limits are judged on the size it gives, and its own
    // refusal goes out unchanged. The pixels are decoded last, so a picture over the limits is
    // turned down before the target is asked for rows.
    PictureInfo info;
    const ReadOutcome header = kStbPngReader.info(bytes, info);
    if (header.status != ReadStatus::Decoded) return header;
    if (const char* refusal = LimitRefusal(info, bytes.size(), kStbPngReader.pixelsPerByte))
        return ReadOutcome::Refuse(refusal);
    return Decode(kStbPngReader, bytes, target);
}

// Today's path: stb_image after the library's checks, as B, G, R, A.
Outcome ThroughStb(const File& bytes) {
    const auto picture =
        test_support::DecodedPicture::From([&](imagelib::decode::ImageTarget& target) {
            return StbPath(Bytes(bytes.data(), bytes.size()), target);
        });
    // A missing text becomes a visible marker: an empty string would read as a decoded picture,
    // and building a std::string from a null pointer is undefined. ThroughReader uses the same
    // marker, so two refusals without text compare equal.
    if (!picture) return {{}, picture.Text() != nullptr ? picture.Text() : "(no text)"};
    Outcome out;
    out.pixels = picture.BgraPixels();
    return out;
}

// Decodes at one fixed vector level by calling DecodePngAt directly. The pixels are copied out
// before the target goes out of scope and releases its block. No allocation is made to fail here,
// so a declined target counts as an error and not as a refusal to compare.
Outcome ThroughReader(const File& bytes, PngSimd simd, bool giveRoom) {
    Target target(giveRoom);
    const auto result =
        imagelib::decode::DecodePngAt(Bytes(bytes.data(), bytes.size()), target, simd);
    EXPECT_LE(target.calls, 1);
    if (result.status == ReadStatus::Decoded) {
        EXPECT_TRUE(target.GuardsIntact());
        return {target.Pixels(), ""};
    }
    EXPECT_NE(result.status, ReadStatus::TargetDeclined);
    return {{}, result.text != nullptr ? result.text : "(no text)"};
}

// Every level this processor runs: the x86 ones up to the best, or NEON on AArch64.
std::vector<PngSimd> Levels() {
    const PngSimd best = imagelib::decode::BestPngSimd();
    if (best == PngSimd::Neon) return {PngSimd::Scalar, PngSimd::Neon};
    std::vector<PngSimd> levels;
    // The comparison relies on the enumerators standing in rising order, so a best level of Ssse3
    // gives Scalar, Sse2 and Ssse3. Neon is dealt with above because it is no step on that ladder.
    // Scalar is in the list either way, so the plain form is tested on every processor.
    for (PngSimd s : {PngSimd::Scalar, PngSimd::Sse2, PngSimd::Ssse3, PngSimd::Avx2})
        if (s <= best) levels.push_back(s);
    return levels;
}

// The same pixels, or the same refusal, at every level and with or without room.
void ExpectAsStb(const File& bytes, const std::string& name) {
    SCOPED_TRACE(name);
    const Outcome stb = ThroughStb(bytes);
    // The PNG signature is 8 bytes long, and the minimum keeps the view inside a file that is
    // shorter than that. A file without the signature is held to the reader's own text alone,
    // since the two paths word that refusal differently.
    if (!imagelib::decode::kPngReader.matches(
            Bytes(bytes.data(), std::min<std::size_t>(bytes.size(), 8)))) {
        // Never given to this reader; today's path tries the other formats first.
        EXPECT_TRUE(stb.pixels.empty());
        EXPECT_EQ(ThroughReader(bytes, PngSimd::Scalar, true).text, "Not a PNG");
        return;
    }
    // One stb outcome serves as the reference for all the rounds: with four levels, each with and
    // without room, a file is decoded eight times by the reader and once by stb.
    for (const PngSimd simd : Levels()) {
        for (const bool room : {true, false}) {
            SCOPED_TRACE("level " + std::to_string(int(simd)) + (room ? ", room" : ", no room"));
            const Outcome mine = ThroughReader(bytes, simd, room);
            EXPECT_EQ(mine.text, stb.text);
            // The vectors are compared inside EXPECT_TRUE so that a mismatch does not print the
            // pixels themselves; the trace names the file, the level and the room.
            EXPECT_TRUE(mine.pixels == stb.pixels);
        }
    }
}

std::vector<std::filesystem::path> Pngs(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    // A directory is listed in no specified order, so sorting keeps the order of the failures the
    // same from run to run and between machines.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PngReader, PngSuiteAsStb) {
    const auto files = Pngs(IMAGELIB_PNGSUITE);
    // The lower bound keeps the test from passing on an empty or partly filled folder, where the
    // loop would have little or nothing to check.
    ASSERT_GE(files.size(), 170u);
    for (const auto& file : files) ExpectAsStb(ReadFile(file), file.filename().string());
}

TEST(PngReader, FormatFixturesAsStb) {
    const auto files = Pngs(IMAGELIB_FORMAT_FIXTURES);
    ASSERT_GE(files.size(), 8u);
    for (const auto& file : files) ExpectAsStb(ReadFile(file), file.filename().string());
}

// Larger files of every filter (the library's saver picks one per row), widths
// that leave vector tails, with and without alpha.
TEST(PngReader, SavedNoiseAsStb) {
    const std::string work = IMAGELIB_TEST_WORKDIR;
    for (const int32_t width : {1, 5, 64, 301}) {
        for (const bool alpha : {false, true}) {
            // Seeding with the width gives the same pixels on each run, and the same ones with and
            // without alpha, because the generator starts afresh in both rounds.
            std::mt19937 random{uint32_t(width)};
            const int32_t height = 37;
            std::vector<uint8_t> pixels(std::size_t(width) * height * 4);
            // The four bytes of a pixel share one slowly rising value, 2 for bytes 8 to 11, except
            // at each seventh byte, which is random. Since 7 and 4 have no common factor, the
            // noise moves through all four channels.
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint8_t(i % 7 == 0 ? random() : (i / 4) % 251);  // runs and noise
            const std::string file = work + "/png_reader_noise.png";
            // The saver answers -1 on success. The next round writes to the same path, so the file
            // has to be read back and compared before then.
            ASSERT_EQ(SaveBuffer32PNGFile(file.c_str(), pixels.data(), width, height, alpha), -1);
            ExpectAsStb(ReadFile(file),
                        "noise " + std::to_string(width) + (alpha ? " RGBA" : " RGB"));
        }
    }
}

// ---- the kernels

TEST(PngRows, EveryLevelUnfiltersAsThePlainForm) {
    std::mt19937 random(7);
    // The front is room before the first pixel, and here it holds zeros. PNG filters take the
    // bytes to the left of a row as zero, so a kernel can look back one pixel from the start of
    // the row without a special case. The slack lies behind the row's last byte. Pointers passed
    // to the kernels are to the first pixel, hence the offset of kFront on each row buffer.
    constexpr std::size_t kFront = imagelib::decode::kPngRowFront,
                          kSlack = imagelib::decode::kPngRowSlack;
    // These are the sizes of a whole pixel that PNG's filters can meet: 1 to 4 bytes for samples
    // of 8 bits, and 2, 4, 6 and 8 for samples of 16. Pixels smaller than a byte are filtered as
    // 1.
    for (const int bpp : {1, 2, 3, 4, 6, 8}) {
        for (std::size_t pixels = 1; pixels <= 40; ++pixels) {  // every width a vector splits
            const std::size_t count = pixels * std::size_t(bpp);
            std::vector<uint8_t> raw(count + kSlack), prior(kFront + count + kSlack, 0);
            for (auto& b : raw) b = uint8_t(random());
            for (std::size_t i = kFront; i < kFront + count; ++i) prior[i] = uint8_t(random());
            for (int filter = 0; filter <= 4; ++filter) {
                std::vector<uint8_t> want(kFront + count + kSlack, 0);
                imagelib::decode::UnfilterPngRow(PngSimd::Scalar, filter, bpp, raw.data(),
                                                 prior.data() + kFront, want.data() + kFront,
                                                 count);
                for (const PngSimd simd : Levels()) {
                    std::vector<uint8_t> got(kFront + count + kSlack, 0);
                    imagelib::decode::UnfilterPngRow(simd, filter, bpp, raw.data(),
                                                     prior.data() + kFront, got.data() + kFront,
                                                     count);
                    // The comparison covers the front and the row but stops before the slack, so a
                    // vector level may store past the row's end there. Including the front shows
                    // that nothing is written ahead of the row.
                    EXPECT_TRUE(std::equal(
                        got.begin(), got.begin() + std::ptrdiff_t(kFront + count), want.begin()))
                        << "bpp " << bpp << ", " << pixels << " pixels, filter " << filter
                        << ", level " << int(simd);
                }
            }
        }
    }
}

// The paired form against two rows of the plain form, where a level has one; the
// bytes around each row stay as they were (the front zeros).
TEST(PngRows, EveryLevelUnfiltersPairsAsTwoPlainRows) {
    std::mt19937 random(9);
    constexpr std::size_t kFront = imagelib::decode::kPngRowFront,
                          kSlack = imagelib::decode::kPngRowSlack;
    for (const int bpp : {1, 2, 3, 4, 6, 8}) {
        for (const std::size_t pixels : {1u, 2u, 3u, 16u, 33u}) {
            const std::size_t count = pixels * std::size_t(bpp), size = kFront + count + kSlack;
            std::vector<uint8_t> raw0(count + kSlack), raw1(count + kSlack), prior(size, 0);
            for (auto& b : raw0) b = uint8_t(random());
            for (auto& b : raw1) b = uint8_t(random());
            for (std::size_t i = kFront; i < kFront + count; ++i) prior[i] = uint8_t(random());
            for (int filter = 0; filter <= 4; ++filter) {
                std::vector<uint8_t> want0(size, 0), want1(size, 0);
                imagelib::decode::UnfilterPngRow(PngSimd::Scalar, filter, bpp, raw0.data(),
                                                 prior.data() + kFront, want0.data() + kFront,
                                                 count);
                // The second row is predicted from the first row's result, not from prior. The
                // paired form has to feed its own first row forward in the same way while it is
                // still producing it.
                imagelib::decode::UnfilterPngRow(PngSimd::Scalar, filter, bpp, raw1.data(),
                                                 want0.data() + kFront, want1.data() + kFront,
                                                 count);
                for (const PngSimd simd : Levels()) {
                    std::vector<uint8_t> got0(size, 0), got1(size, 0);
                    // False means that this level has no paired form for the filter and pixel
                    // size, so there is no result to compare.
                    if (!imagelib::decode::UnfilterPngRowPair(
                            simd, filter, bpp, raw0.data(), raw1.data(), prior.data() + kFront,
                            got0.data() + kFront, got1.data() + kFront, count))
                        continue;
                    const auto rowEnd = std::ptrdiff_t(kFront + count);
                    EXPECT_TRUE(std::equal(got0.begin(), got0.begin() + rowEnd, want0.begin()) &&
                                std::equal(got1.begin(), got1.begin() + rowEnd, want1.begin()))
                        << "bpp " << bpp << ", " << pixels << " pixels, filter " << filter
                        << ", level " << int(simd);
                }
            }
        }
    }
}

// The four-row forms against four rows of the plain form, where a level has them:
// every mix of the rows' filters.
TEST(PngRows, EveryLevelUnfiltersFourRowsAsFourPlainRows) {
    std::mt19937 random(13);
    constexpr std::size_t kFront = imagelib::decode::kPngRowFront,
                          kSlack = imagelib::decode::kPngRowSlack;
    for (const int bpp : {1, 3, 4, 8}) {
        for (const std::size_t pixels : {1u, 2u, 3u, 7u, 12u, 13u, 14u, 33u, 70u}) {
            const std::size_t count = pixels * std::size_t(bpp), size = kFront + count + kSlack;
            std::vector<std::vector<uint8_t>> raw(4, std::vector<uint8_t>(count + kSlack));
            std::vector<uint8_t> prior(size, 0);
            for (auto& row : raw)
                for (auto& b : row) b = uint8_t(random());
            for (std::size_t i = kFront; i < kFront + count; ++i) prior[i] = uint8_t(random());
            const uint8_t* raws[4] = {raw[0].data(), raw[1].data(), raw[2].data(), raw[3].data()};
            for (int mix = 0; mix < 5 * 5 * 5 * 5; ++mix) {
                // The number is read as four digits to base 5, lowest first, which visits all 625
                // mixes once. For mix 194 that gives 194 % 5 = 4, 38 % 5 = 3, 7 % 5 = 2 and 194 /
                // 125 = 1, so the rows take filters 4, 3, 2 and 1.
                const int filters[4] = {mix % 5, mix / 5 % 5, mix / 25 % 5, mix / 125};
                std::vector<std::vector<uint8_t>> want(4, std::vector<uint8_t>(size, 0)),
                    got = want;
                // Row 0 builds on prior and each later row on the reference row before it, so the
                // order of this loop matters.
                for (int k = 0; k < 4; ++k)
                    imagelib::decode::UnfilterPngRow(PngSimd::Scalar, filters[k], bpp,
                                                     raw[k].data(),
                                                     (k == 0 ? prior : want[k - 1]).data() + kFront,
                                                     want[k].data() + kFront, count);
                for (const PngSimd simd : Levels()) {
                    uint8_t* curs[4];
                    for (int k = 0; k < 4; ++k) {
                        // The buffers are reused for each level. Without clearing, the right bytes
                        // left by the level before could hide a row that this one does not finish.
                        std::fill(got[k].begin(), got[k].end(), 0);
                        curs[k] = got[k].data() + kFront;
                    }
                    if (!imagelib::decode::UnfilterPngRowQuadMixed(
                            simd, filters, bpp, raws, prior.data() + kFront, curs, count))
                        continue;
                    for (int k = 0; k < 4; ++k)
                        EXPECT_TRUE(std::equal(got[k].begin(),
                                               got[k].begin() + std::ptrdiff_t(kFront + count),
                                               want[k].begin()))
                            << "row " << k << ", bpp " << bpp << ", " << pixels
                            << " pixels, filters " << filters[0] << filters[1] << filters[2]
                            << filters[3] << ", level " << int(simd);
                }
            }
        }
    }
}

// The sixteen-row form for one-byte pixels against the plain form: each filter
// alone and random mixes, over widths around its steps of 16 and its edges.
TEST(PngRows, EveryLevelUnfiltersSixteenByteRowsAsPlainRows) {
    std::mt19937 random(17);
    constexpr std::size_t kFront = imagelib::decode::kPngRowFront,
                          kSlack = imagelib::decode::kPngRowSlack, kRows = 16;
    for (const std::size_t count : {1u, 2u, 15u, 30u, 31u, 46u, 47u, 48u, 63u, 100u}) {
        const std::size_t size = kFront + count + kSlack;
        std::vector<std::vector<uint8_t>> raw(kRows, std::vector<uint8_t>(count + kSlack));
        std::vector<uint8_t> prior(size, 0);
        for (auto& row : raw)
            for (auto& b : row) b = uint8_t(random());
        for (std::size_t i = kFront; i < kFront + count; ++i) prior[i] = uint8_t(random());
        const uint8_t* raws[kRows];
        for (std::size_t k = 0; k < kRows; ++k) raws[k] = raw[k].data();
        for (int mix = 0; mix < 45; ++mix) {
            int filters[kRows];
            // The first five mixes give all sixteen rows one filter, 0 to 4 in turn; the other
            // forty draw a filter for each row separately.
            for (auto& filter : filters) filter = mix < 5 ? mix : int(random() % 5);
            std::vector<std::vector<uint8_t>> want(kRows, std::vector<uint8_t>(size, 0)),
                got = want;
            // The pixel size is fixed at 1 here because the form under test takes no such argument
            // and handles one-byte pixels alone.
            for (std::size_t k = 0; k < kRows; ++k)
                imagelib::decode::UnfilterPngRow(PngSimd::Scalar, filters[k], 1, raw[k].data(),
                                                 (k == 0 ? prior : want[k - 1]).data() + kFront,
                                                 want[k].data() + kFront, count);
            for (const PngSimd simd : Levels()) {
                uint8_t* curs[kRows];
                for (std::size_t k = 0; k < kRows; ++k) {
                    std::fill(got[k].begin(), got[k].end(), 0);
                    curs[k] = got[k].data() + kFront;
                }
                if (!imagelib::decode::UnfilterPngByteRows16(simd, filters, raws,
                                                             prior.data() + kFront, curs, count))
                    continue;
                for (std::size_t k = 0; k < kRows; ++k)
                    EXPECT_TRUE(std::equal(got[k].begin(),
                                           got[k].begin() + std::ptrdiff_t(kFront + count),
                                           want[k].begin()))
                        << "row " << k << ", " << count << " pixels, filter " << filters[k]
                        << ", mix " << mix << ", level " << int(simd);
            }
        }
    }
}

TEST(PngRows, EveryLevelConvertsAsThePlainFormWithinTheRow) {
    std::mt19937 random(11);
    for (const int channels : {1, 2, 3, 4}) {
        for (int32_t width = 1; width <= 40; ++width) {
            std::vector<uint8_t> samples(std::size_t(width) * channels +
                                         imagelib::decode::kPngRowSlack);
            for (auto& b : samples) b = uint8_t(random());
            // The output has guard bytes and no slack, and the whole buffers are compared further
            // down. For a width of 5 that is 20 bytes of pixels and 16 of guard, so a level that
            // stores a full vector over the row's end fails. The samples do have slack, for reads
            // past their end.
            std::vector<uint8_t> want(std::size_t(width) * 4 + 16, kGuard);
            imagelib::decode::PngSamplesToBgra(PngSimd::Scalar, channels, samples.data(),
                                               want.data(), width);
            for (const PngSimd simd : Levels()) {
                std::vector<uint8_t> got(std::size_t(width) * 4 + 16, kGuard);
                imagelib::decode::PngSamplesToBgra(simd, channels, samples.data(), got.data(),
                                                   width);
                EXPECT_EQ(got, want)
                    << channels << " channels, width " << width << ", level " << int(simd);
            }
        }
    }
}

// ---- damage and limits

File Suite(const char* name) {
    return ReadFile(std::filesystem::path(IMAGELIB_PNGSUITE) / name);
}

void PutBigEndian(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// A file's IHDR with a new width and height, its CRC made right again.
File WithSize(File png, uint32_t width, uint32_t height) {
    // IHDR is the first chunk of a PNG: 8 bytes of signature, 4 of length, the type at 12, then
    // the width at 16 and the height at 20. The CRC at 29 covers the type and the 13 bytes of
    // data, 17 in all, and has to be computed after both sizes are in place. Otherwise the file
    // would be refused for its CRC and the size would go untested.
    PutBigEndian(&png[16], width);
    PutBigEndian(&png[20], height);
    PutBigEndian(&png[29], Crc32(&png[12], 17));
    return png;
}

Outcome Best(const File& bytes) {
    return ThroughReader(bytes, imagelib::decode::BestPngSimd(), true);
}

// The chunks of `png` with `type`'s data put after its first IDAT chunk, whose data
// is split after `split` bytes (0: not split) so that the chunk comes between them.
File WithChunkInsideData(const File& png, const char* type, const File& data, std::size_t split) {
    File out(png.begin(), png.begin() + 8);
    // Appends one whole chunk: the length, the four letters of the type, the data and the CRC,
    // with both numbers in big-endian order. The length counts the data alone, while the CRC
    // covers type and data, hence the start at byte 4 and the count + 4.
    const auto put = [&out](const char* name, const uint8_t* bytes, std::size_t count) {
        File chunk = {uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8),
                      uint8_t(count)};
        chunk.insert(chunk.end(), name, name + 4);
        chunk.insert(chunk.end(), bytes, bytes + count);
        const uint32_t crc = Crc32(chunk.data() + 4, count + 4);
        for (int i = 3; i >= 0; --i) chunk.push_back(uint8_t(crc >> (8 * i)));
        out.insert(out.end(), chunk.begin(), chunk.end());
    };
    bool placed = false;
    // A chunk takes at least 12 bytes, for its length, type and CRC, so the loop ends where no
    // whole one can follow.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                   std::size_t(png[at + 2]) << 8 | png[at + 3];
        const char* name = reinterpret_cast<const char*>(&png[at + 4]);
        const uint8_t* body = &png[at + 8];
        if (!placed && std::memcmp(name, "IDAT", 4) == 0) {
            // With a split of 1 the output has an IDAT of one byte, the new chunk, and an IDAT
            // with the rest; with 0 the new chunk follows the complete IDAT. The split must not
            // exceed the length of the first IDAT, since put copies that many bytes from it.
            const std::size_t first = split == 0 ? length : split;
            put("IDAT", body, first);
            put(type, data.data(), data.size());
            if (first < length) put("IDAT", body + first, length - first);
            placed = true;
        } else {
            put(std::string(name, 4).c_str(), body, length);
        }
        at += length + 12;
    }
    return out;
}

// The transparency comes before the image data: a tRNS after an IDAT, even one
// of a single byte, makes the file corrupt.
TEST(PngReader, TransparencyAfterTheImageDataIsCorrupt) {
    const File png = Suite("basn0g08.png");
    for (const std::size_t split : {std::size_t(0), std::size_t(1)}) {
        // Two bytes are the proper size of a tRNS chunk for a greyscale picture, so it is the
        // chunk's place that makes the file corrupt and not its contents.
        const File late = WithChunkInsideData(png, "tRNS", {0x00, 0x10}, split);
        EXPECT_EQ(Best(late).text, "Corrupt PNG") << "IDAT of " << split << " bytes first";
    }
    // The counterpart: a text chunk between two pieces of the image data does not stop the decode,
    // so the refusals above come from the tRNS and not from the data being split.
    EXPECT_EQ(Best(WithChunkInsideData(png, "tEXt", {'a', 0, 'b'}, 1)).text, "");
}

TEST(PngReader, AChunkWhoseCrcIsWrongIsCorrupt) {
    const File png = Suite("basn6a08.png");
    for (const std::size_t at :
         {std::size_t(20), std::size_t(60), png.size() - 1}) {  // IHDR, IDAT, IEND's CRC
        File bad = png;
        // One flipped bit is enough to break a CRC. At byte 20 it also turns the height from 32
        // into 0x10000020, so the expected text shows that the reader checks the CRC before it
        // judges the size.
        bad[at] ^= 0x10;
        EXPECT_EQ(Best(bad).text, "Corrupt PNG") << at;
        // stb's size query reads IHDR before any CRC is checked: its text may differ.
        EXPECT_FALSE(ThroughStb(bad).text.empty()) << at;
    }
}

TEST(PngReader, EveryCutEndsAsOnTheStbPath) {
    for (const char* name : {"basn3p04.png", "basi6a16.png", "oi9n2c16.png", "tbbn3p08.png"}) {
        const File png = Suite(name);
        // The cuts start after the 8 bytes of signature, since a shorter piece would not be
        // recognised as a PNG and the two paths would give different texts.
        for (std::size_t size = 8; size < png.size(); ++size) {
            const File cut(png.begin(), png.begin() + std::ptrdiff_t(size));
            const Outcome stb = ThroughStb(cut), mine = Best(cut);
            ASSERT_EQ(mine.text, stb.text) << name << " cut to " << size;
            ASSERT_TRUE(mine.pixels == stb.pixels) << name << " cut to " << size;
        }
    }
}

TEST(PngReader, OversizedClaims) {
    const File png = Suite("basn0g08.png");  // 32 × 32, about 150 bytes of data
    struct Case {
        uint32_t width, height;
        const char* text;
    };
    // The first two claims have one side of 16777217 pixels, the third has 2^32 pixels in all, and
    // each is stopped by a limit. The last passes the limits but needs 400 million bytes of grey
    // samples, which deflate, at roughly 1000 to 1, cannot bring out of some 150 bytes. That has
    // to be found out before rows are requested.
    for (const Case& c : {Case{(1u << 24) + 1, 1, "Very large image (corrupt?)"},
                          Case{1, (1u << 24) + 1, "Very large image (corrupt?)"},
                          Case{1u << 16, 1u << 16, "Image too large to decode"},
                          Case{20000, 20000, "Corrupt PNG"}}) {  // more than the data inflates to
        Target target(true);
        const File claim = WithSize(png, c.width, c.height);
        const auto result =
            Decode(imagelib::decode::kPngReader, Bytes(claim.data(), claim.size()), target);
        EXPECT_STREQ(result.text, c.text) << c.width << " x " << c.height;
        EXPECT_EQ(target.calls, 0) << "no rows asked for a picture the data cannot fill";
    }
}

TEST(PngReader, InfoReadsTheHeader) {
    struct Case {
        const char* file;
        int32_t width, height, channels;
    };
    // The channels are those of the decoded picture, not of the samples stored: the two palette
    // files report 3, and grey with alpha reports 2.
    for (const Case& c : {Case{"basn0g01.png", 32, 32, 1}, Case{"basn4a08.png", 32, 32, 2},
                          Case{"basn2c16.png", 32, 32, 3}, Case{"basn6a08.png", 32, 32, 4},
                          Case{"s01i3p01.png", 1, 1, 3}, Case{"s35n3p04.png", 35, 35, 3}}) {
        const File png = Suite(c.file);
        imagelib::decode::PictureInfo info;
        EXPECT_EQ(imagelib::decode::kPngReader.info(Bytes(png.data(), png.size()), info).status,
                  ReadStatus::Decoded)
            << c.file;
        EXPECT_EQ(info.width, c.width) << c.file;
        EXPECT_EQ(info.height, c.height) << c.file;
        EXPECT_EQ(info.channels, c.channels) << c.file;
    }
    const File notPng = Suite("xs1n0g01.png");
    imagelib::decode::PictureInfo info;
    // The info call checks the signature itself and does not count on matches having been asked
    // first.
    EXPECT_STREQ(imagelib::decode::kPngReader.info(Bytes(notPng.data(), notPng.size()), info).text,
                 "Not a PNG");
    // The temporary file lives until the end of the full expression, so the view into its bytes
    // stays valid during the call.
    EXPECT_TRUE(imagelib::decode::kPngReader.matches(Bytes(Suite("basn0g01.png").data(), 8)));
    EXPECT_FALSE(imagelib::decode::kPngReader.matches(Bytes(notPng.data(), 8)));
}

// Each allocation failing in turn: the reader declines or says "Out of memory",
// holds nothing afterwards, and decodes once the allocations succeed.
TEST(PngReader, OutOfMemorySweep) {
    for (const char* name : {"oi9n2c16.png", "basi3p08.png", "basn6a08.png"}) {
        const File png = Suite(name);
        const Outcome want = ThroughStb(png);
        ASSERT_FALSE(want.pixels.empty()) << name;
        // Counted before a target exists and compared again after the loop, where each round's
        // target has gone out of scope and released its rows. What is left over would be the
        // reader's own.
        const long live = imagelib::LiveAllocations();
        bool decoded = false;
        // Each round lets one more allocation through, starting from none, until the decode
        // succeeds. The bound of 64 ends the sweep if it never does, and the expectation after the
        // loop then fails.
        for (long successes = 0; successes < 64 && !decoded; ++successes) {
            Target target(true);
            imagelib::FailAllocationsAfter(successes);
            const auto result = imagelib::decode::DecodePngAt(Bytes(png.data(), png.size()), target,
                                                              imagelib::decode::BestPngSimd());
            // The failures are switched off straight after the decode, before the result is
            // examined, so that they cannot reach into later rounds or tests.
            imagelib::FailAllocationsAfter(-1);
            if (result.status == ReadStatus::Decoded) {
                decoded = true;
                EXPECT_TRUE(target.Pixels() == want.pixels) << name;
            } else if (result.status == ReadStatus::Refused) {
                EXPECT_STREQ(result.text, "Out of memory") << name << " after " << successes;
            }
        }
        EXPECT_TRUE(decoded) << name;
        EXPECT_EQ(imagelib::LiveAllocations(), live) << name;
    }
}

}  // namespace
