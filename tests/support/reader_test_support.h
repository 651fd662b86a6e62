#pragma once
// What the format readers' tests share: targets that keep the rows (over the
// library's image block, or in a vector), the fixtures' manifests, the comparison
// of pixels with a reference, and the checks every reader must pass (its fixtures
// decode to the reference pixels; damaged bytes never crash; every failed
// allocation is reported and leaks nothing; a huge header allocates nothing big).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/decode/reader.h"
#include "imagelib/decode/reader_table.h"
#include "support/files.h"
#include "support/heap_watch.h"
#include "support/image.h"
#include "support/manifest.h"
#include "support/reader_decode.h"

namespace reader_test {

using imagelib::decode::Bytes;
using imagelib::decode::ImageTarget;
using imagelib::decode::PictureInfo;
using imagelib::decode::Reader;
using imagelib::decode::ReadOutcome;
using imagelib::decode::ReadStatus;
using test_support::Decode;
using test_support::ReadFile;
using Data = std::vector<uint8_t>;

struct Fixture {
    std::string file;
    int32_t width = 0, height = 0, channels = 0;
    int tolerance = 0;
    std::string reference;  // an .rgba file, or "refuse:<text>"
};

inline void PrintTo(const Fixture& f, std::ostream* out) {
    *out << f.file;
}

// Rows in an image block, within the picture limits (2^27 pixels, 2^24 a side).
// The bytes behind each row's width × 4 are filled with a mark the reader must leave.
class BlockTarget final : public ImageTarget {
public:
    static constexpr uint8_t kMark = 0xA5;

    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t,
                          std::size_t*) override {
        ++calls;
        requested = int64_t(width) * height;
        if (width < 1 || height < 1 || width > (1 << 24) || height > (1 << 24) ||
            requested > (int64_t{1} << 27))
            return nullptr;
        image_.reset(imagelib::AllocateImageBlock(width, height, 4));
        if (!image_) return nullptr;
        uint8_t* rows = imagelib::ImagePixels(image_.get());
        std::fill(rows, rows + int64_t(image_->pitch) * height, kMark);
        *pitch = image_->pitch;
        return rows;
    }

    int32_t Width() const { return image_ ? image_->width : 0; }
    int32_t Height() const { return image_ ? image_->height : 0; }

    // R, G, B, A rows packed; fails the test where the reader wrote past a row.
    std::vector<uint8_t> Rgba() const {
        std::vector<uint8_t> out;
        if (!image_) return out;
        const uint8_t* rows = imagelib::ImagePixels(image_.get());
        for (int32_t y = 0; y < image_->height; ++y) {
            const uint8_t* row = rows + int64_t(y) * image_->pitch;
            for (int32_t x = 0; x < image_->width; ++x) {
                const uint8_t* p = row + x * 4;
                out.insert(out.end(), {p[2], p[1], p[0], p[3]});
            }
            for (int32_t i = image_->width * 4; i < image_->pitch; ++i)
                if (row[i] != kMark) ADD_FAILURE() << "row " << y << " written past its end";
        }
        return out;
    }

    int calls = 0;
    int64_t requested = 0;

private:
    test_support::Image image_;
};

// The BMP and ICO fixtures' manifest (file, width, height, reference, rule "exact"
// or "max:N"): the rows whose file names end in `suffix`.
inline std::vector<Fixture> Manifest(const std::string& dir, const std::string& suffix) {
    std::vector<Fixture> fixtures;
    for (const auto& row : test_support::ReadTable(dir + "/manifest.tsv")) {
        Fixture f;
        f.file = row.at(0);
        f.width = std::stoi(row.at(1));
        f.height = std::stoi(row.at(2));
        f.reference = row.at(3);
        const std::string& rule = row.at(4);
        if (rule.rfind("max:", 0) == 0) f.tolerance = std::atoi(rule.c_str() + 4);
        if (f.file.ends_with(suffix)) fixtures.push_back(f);
    }
    return fixtures;
}

struct Refusal {
    std::string file;
    std::string text;  // "*": any
};

inline std::vector<Refusal> Refusals(const std::string& dir, const std::string& suffix) {
    std::vector<Refusal> refusals;
    for (const auto& row : test_support::ReadTable(dir + "/refused.tsv"))
        if (row.at(0).ends_with(suffix)) refusals.push_back({row.at(0), row.at(1)});
    return refusals;
}

// The first pixel differing by more than the tolerance, or "" when none.
inline std::string FirstDifference(const std::vector<uint8_t>& got,
                                   const std::vector<uint8_t>& want, int32_t width, int tolerance) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i]) - int(want[i])) > tolerance) {
            const std::size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % width) + ", " +
                   std::to_string(pixel / width) + ") channel " + std::to_string(i % 4) + ": " +
                   std::to_string(got[i]) + " != " + std::to_string(want[i]);
        }
    }
    return "";
}

inline std::string TestName(std::string file) {
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return file;
}

// A manifest fixture in `dir`: the reader table picks `reader` for it, its header
// gives the fixture's size (`info` gets the rest), and it decodes, asking for rows
// once, to the reference's pixels.
inline void ExpectDecodesAsReference(const Reader& reader, const std::string& dir, const Fixture& f,
                                     PictureInfo& info) {
    const std::vector<uint8_t> bytes = ReadFile(dir + "/" + f.file);
    ASSERT_FALSE(bytes.empty());
    const Bytes input(bytes);
    EXPECT_EQ(imagelib::decode::FindReader(input.first(std::min(input.size(), std::size_t{64}))),
              &reader);
    ASSERT_EQ(reader.info(input, info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height);

    BlockTarget target;
    const auto outcome = Decode(reader, input, target);
    ASSERT_EQ(outcome.status, ReadStatus::Decoded) << (outcome.text ? outcome.text : "");
    EXPECT_EQ(target.calls, 1);
    const std::vector<uint8_t> want = ReadFile(dir + "/" + f.reference);
    EXPECT_EQ(FirstDifference(target.Rgba(), want, f.width, f.tolerance), "");
}

// Rows in a vector, with a pitch wider than the row so overruns show; declines
// pictures above `maxPixels`.
class PictureTarget final : public ImageTarget {
public:
    explicit PictureTarget(int64_t maxPixels = int64_t(1) << 24) : maxPixels_(maxPixels) {}

    uint8_t* RowsWithRoom(int32_t rowsWidth, int32_t rowsHeight, int32_t* pitch, std::size_t,
                          std::size_t*) override {
        ++calls;
        width = rowsWidth;
        height = rowsHeight;
        if (width <= 0 || height <= 0 || int64_t(width) * height > maxPixels_) return nullptr;
        pitch_ = width * 4 + 8;
        *pitch = pitch_;
        pixels_.assign(std::size_t(pitch_) * height, 0xCD);
        return pixels_.data();
    }

    // R, G, B, A of pixel (x, y).
    const uint8_t* At(int32_t x, int32_t y) const {
        return pixels_.data() + std::size_t(y) * pitch_ + std::size_t(x) * 4;
    }
    bool PaddingIntact() const {
        for (int32_t y = 0; y < height; ++y) {
            for (int i = 0; i < 8; ++i) {
                if (pixels_[std::size_t(y) * pitch_ + std::size_t(width) * 4 + i] != 0xCD)
                    return false;
            }
        }
        return true;
    }

    int calls = 0;
    int32_t width = 0;
    int32_t height = 0;

private:
    int64_t maxPixels_;
    int32_t pitch_ = 0;
    Data pixels_;
};

inline Bytes View(const Data& data) {
    return Bytes(data.data(), data.size());
}

#ifdef IMAGELIB_PCX_LBM_XCF_FIXTURES
// The PCX, LBM and XCF fixtures' folder and manifest (file, width, height,
// channels, tolerance, reference).
inline std::string FixturePath(const std::string& name) {
    return std::string(IMAGELIB_PCX_LBM_XCF_FIXTURES) + "/" + name;
}

// The manifest's rows whose file names start with `prefix`.
inline std::vector<Fixture> Fixtures(const std::string& prefix) {
    std::vector<Fixture> fixtures;
    for (const auto& row : test_support::ReadTable(FixturePath("manifest.tsv"))) {
        Fixture f;
        f.file = row.at(0);
        f.width = std::stoi(row.at(1));
        f.height = std::stoi(row.at(2));
        f.channels = std::stoi(row.at(3));
        f.tolerance = std::stoi(row.at(4));
        f.reference = row.at(5);
        if (f.file.rfind(prefix, 0) == 0) fixtures.push_back(f);
    }
    return fixtures;
}

// The fixture decodes to its reference: equal where the reference is opaque or
// translucent (colour only where alpha > 0), within the tolerance; info() agrees.
inline void ExpectFixture(const Reader& reader, const Fixture& f) {
    SCOPED_TRACE(f.file);
    const Data bytes = ReadFile(FixturePath(f.file));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(
        reader.matches(View(bytes).first(std::min(bytes.size(), imagelib::decode::kSniffBytes))));
    PictureTarget target;
    const ReadOutcome outcome = Decode(reader, View(bytes), target);
    if (f.reference.rfind("refuse:", 0) == 0) {
        ASSERT_EQ(outcome.status, ReadStatus::Refused);
        EXPECT_STREQ(outcome.text, f.reference.c_str() + 7);
        EXPECT_LE(target.calls, 1);
        return;
    }
    ASSERT_EQ(outcome.status, ReadStatus::Decoded) << (outcome.text ? outcome.text : "");
    PictureInfo info;
    ASSERT_EQ(reader.info(View(bytes), info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height);
    EXPECT_EQ(info.channels, f.channels);
    ASSERT_EQ(target.calls, 1);
    ASSERT_EQ(target.width, f.width);
    ASSERT_EQ(target.height, f.height);
    EXPECT_TRUE(target.PaddingIntact());
    const Data reference = ReadFile(FixturePath(f.reference));
    ASSERT_EQ(reference.size(), std::size_t(f.width) * f.height * 4);
    int mismatches = 0;
    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.width; ++x) {
            const uint8_t* want = reference.data() + (std::size_t(y) * f.width + x) * 4;
            const uint8_t* got = target.At(x, y);  // B, G, R, A
            const int channels[4] = {got[2], got[1], got[0], got[3]};
            for (int c = 0; c < 4; ++c) {
                if (c < 3 && want[3] == 0) continue;
                if (std::abs(channels[c] - want[c]) > f.tolerance && ++mismatches <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": "
                                  << channels[c] << " for " << int(want[c]);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

#endif  // IMAGELIB_PCX_LBM_XCF_FIXTURES

// Every cut, thousands of flipped bytes and random bytes: no crash (the sanitizer
// build also watches every read), Rows at most once, a text with every refusal.
inline void ExpectDamageHandled(const Reader& reader, const Data& original) {
    const auto check = [&](const Data& bytes) {
        PictureTarget target(1 << 20);
        PictureInfo info;
        const ReadOutcome header = reader.info(View(bytes), info);
        if (header.status == ReadStatus::Refused) {
            ASSERT_NE(header.text, nullptr);
        }
        const ReadOutcome outcome = Decode(reader, View(bytes), target);
        ASSERT_LE(target.calls, 1);
        if (outcome.status == ReadStatus::Refused) {
            ASSERT_NE(outcome.text, nullptr);
        }
        if (outcome.status == ReadStatus::Decoded) {
            ASSERT_EQ(target.calls, 1);
            ASSERT_TRUE(target.PaddingIntact());
        }
    };
    for (std::size_t size = 0; size < original.size(); size += 1 + size / 64) {
        check(Data(original.begin(), original.begin() + std::ptrdiff_t(size)));
    }
    std::mt19937 random(1234);
    for (int round = 0; round < 1500; ++round) {
        Data bytes = original;
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = uint8_t(random());
        check(bytes);
    }
    for (int round = 0; round < 200; ++round) {
        const std::size_t head = std::min<std::size_t>(32, original.size());
        Data bytes(head + random() % 2000);
        std::copy_n(original.begin(), head, bytes.begin());
        for (std::size_t i = head; i < bytes.size(); ++i) bytes[i] = uint8_t(random());
        check(bytes);
    }
}

#ifdef IMAGELIB_PCX_LBM_XCF_FIXTURES
// ExpectDamageHandled on each of the named fixtures.
inline void ExpectDamageHandledOnFixtures(const Reader& reader,
                                          std::initializer_list<const char*> names) {
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ExpectDamageHandled(reader, ReadFile(FixturePath(name)));
    }
}
#endif  // IMAGELIB_PCX_LBM_XCF_FIXTURES

// Bytes a reader must refuse, and the text it refuses them with.
struct RefusalCase {
    const char* what;
    Data bytes;
    const char* text;
};

inline void ExpectRefusals(const Reader& reader, std::span<const RefusalCase> cases) {
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        PictureTarget target;
        const ReadOutcome outcome = Decode(reader, View(c.bytes), target);
        EXPECT_EQ(outcome.status, ReadStatus::Refused);
        EXPECT_STREQ(outcome.text, c.text);
    }
}

struct FailedAllocations {
    explicit FailedAllocations(long successes) { imagelib::FailAllocationsAfter(successes); }
    ~FailedAllocations() { imagelib::FailAllocationsAfter(-1); }
};

// The first n allocations succeed, n = 0, 1, ..., until the decode works: each
// failure before is Declined and gives every block back. Returns the count.
inline long ExpectAllocationFailuresHandled(const Reader& reader, const Data& bytes) {
    for (long successes = 0; successes < 100; ++successes) {
        const long before = imagelib::LiveAllocations();
        PictureTarget target;
        ReadOutcome outcome;
        {
            FailedAllocations failing(successes);
            outcome = Decode(reader, View(bytes), target);
        }
        EXPECT_EQ(imagelib::LiveAllocations(), before);
        if (outcome.status == ReadStatus::Decoded) return successes;
        EXPECT_EQ(outcome.status, ReadStatus::TargetDeclined) << successes;
    }
    ADD_FAILURE() << "never decoded";
    return -1;
}

// A header claiming a huge picture: the target declines it, and nothing big was
// allocated before (the reader's working blocks stay small).
inline void ExpectHugeClaimDeclined(const Reader& reader, const Data& bytes, int32_t width,
                                    int32_t height) {
    heap_watch::Install();
    PictureInfo info;
    ASSERT_EQ(reader.info(View(bytes), info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    PictureTarget target(1 << 20);
    heap_watch::Reset();
    const ReadOutcome outcome = Decode(reader, View(bytes), target);
    EXPECT_LT(heap_watch::largest.load(), 1 << 20);
    EXPECT_NE(outcome.status, ReadStatus::Decoded);
    if (target.calls == 1) {
        EXPECT_EQ(outcome.status, ReadStatus::TargetDeclined);
        EXPECT_EQ(target.width, width);
        EXPECT_EQ(target.height, height);
    }
    // The byte budget the dispatcher applies refuses the claim outright.
    EXPECT_GT(double(width) * height, double(bytes.size()) * reader.pixelsPerByte);
}

}  // namespace reader_test
