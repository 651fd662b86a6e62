// Every format the loaders read, checked against pictures from independent encoders
// and pixels from an independent decoder (see make_format_fixtures.py). The picture
// limits are decompression_bomb_test's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"
#include "support/files.h"
#include "support/image.h"
#include "support/manifest.h"

namespace {

using test_support::Image;

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return std::string(IMAGELIB_FORMAT_FIXTURES) + "/" + name;
}

Bytes ReadBytes(const std::string& fileName) {
    return test_support::ReadFile(FixturePath(fileName));
}

test_support::Table ReadTable(const std::string& name) {
    return test_support::ReadTable(FixturePath(name));
}

struct Fixture {
    std::string file;
    int32_t width;
    int32_t height;
    std::string reference;
    std::string rule;  // "exact", "max:N" or "psnr:N"
};

std::vector<Fixture> Manifest() {
    std::vector<Fixture> fixtures;
    for (const auto& row : ReadTable("manifest.tsv"))
        fixtures.push_back(
            {row.at(0), std::stoi(row.at(1)), std::stoi(row.at(2)), row.at(3), row.at(4)});
    return fixtures;
}

bool IsPngSuite(const Fixture& fixture) {
    return fixture.file[0] == '/';
}

// The image's B, G, R, A rows as packed R, G, B, A bytes.
Bytes PackedRGBA(const ImageHeader* image) {
    Bytes rgba;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = imagelib::ImagePixels(image) + y * image->pitch;
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t* p = row + 4 * x;
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return rgba;
}

// Empty when the pixels pass the rule, else what went wrong.
std::string Compare(const Bytes& actual, const Bytes& expected, const std::string& rule) {
    if (actual.size() != expected.size()) return "reference has another size";
    const std::string kind = rule.substr(0, rule.find(':'));
    const double bound = kind == "exact" ? 0 : std::stod(rule.substr(rule.find(':') + 1));
    int worst = 0;
    double squares = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const int difference = std::abs(int{actual[i]} - int{expected[i]});
        worst = std::max(worst, difference);
        squares += double(difference) * difference;
    }
    if (kind == "psnr") {
        const double mse = squares / double(actual.size());
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        return psnr >= bound ? "" : "PSNR " + std::to_string(psnr) + " dB";
    }
    return worst <= bound ? "" : "a channel differs by " + std::to_string(worst);
}

TEST(Formats, EveryFixtureMatchesTheIndependentDecoder) {
    const std::vector<Fixture> fixtures = Manifest();
    ASSERT_GT(fixtures.size(), 40u);
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.file);
        Image fromFile(LoadRGBAFile(FixturePath(fixture.file).c_str()));
        ASSERT_NE(fromFile, nullptr) << GetLastImageMessage();
        EXPECT_STREQ(GetLastImageMessage(), "LoadRGBAFile() initialized");
        ASSERT_EQ(fromFile->width, fixture.width);
        ASSERT_EQ(fromFile->height, fixture.height);
        const Bytes pixels = PackedRGBA(fromFile.get());
        EXPECT_EQ(Compare(pixels, ReadBytes(fixture.reference), fixture.rule), "");

        const Bytes bytes = ReadBytes(fixture.file);
        Image fromMemory(LoadRGBAMemory(bytes.data(), static_cast<int32_t>(bytes.size())));
        ASSERT_NE(fromMemory, nullptr) << GetLastImageMessage();
        EXPECT_EQ(PackedRGBA(fromMemory.get()), pixels) << "memory and file loads differ";
    }
}

TEST(Formats, RefusedFilesLeaveTheirText) {
    const auto rows = ReadTable("refused.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at(0));
        EXPECT_EQ(LoadRGBAFile(FixturePath(row.at(0)).c_str()), nullptr);
        const char* fileText = GetLastImageMessage();
        ASSERT_NE(fileText, nullptr);
        EXPECT_NE(std::string(fileText), "");
        if (row.at(1) != "*") {
            EXPECT_STREQ(fileText, row.at(1).c_str());
        }
        const Bytes bytes = ReadBytes(row.at(0));
        if (bytes.size() < 10) continue;
        EXPECT_EQ(LoadRGBAMemory(bytes.data(), static_cast<int32_t>(bytes.size())), nullptr);
        EXPECT_STREQ(GetLastImageMessage(), fileText);
    }
}

// A cut inside the header is refused everywhere. A later cut is refused or gives the
// picture at its full size: several decoders read missing bytes as zeros, a DDS
// needs only the first level of each face, and a PNG only the chunks up to its
// last image data.
TEST(Formats, TruncatedFilesAreRefusedWithATextOrKeepTheirSize) {
    for (const Fixture& fixture : Manifest()) {
        if (IsPngSuite(fixture)) continue;
        SCOPED_TRACE(fixture.file);
        const Bytes bytes = ReadBytes(fixture.file);
        for (std::size_t length : {std::size_t{10}, std::size_t{14}, std::size_t{24},
                                   bytes.size() / 2, bytes.size() - 1}) {
            SCOPED_TRACE(length);
            // Copied, so that a read past the cut shows under the address sanitizer.
            const Bytes cut(bytes.begin(), bytes.begin() + length);
            Image image(LoadRGBAMemory(cut.data(), static_cast<int32_t>(cut.size())));
            if (image == nullptr) {
                EXPECT_NE(GetLastImageMessage(), nullptr);
                EXPECT_NE(std::string(GetLastImageMessage()), "");
                continue;
            }
            const bool pnm = fixture.file.find(".p") != std::string::npos;
            EXPECT_TRUE(pnm || length > 14) << "only PNM's text header is this short";
            EXPECT_EQ(image->width, fixture.width);
            EXPECT_EQ(image->height, fixture.height);
        }
    }
}

// Bytes changed at random (fixed seed) anywhere in a file: the load either gives a
// picture or null with a text, and never reads or writes out of bounds.
TEST(Formats, CorruptFilesNeverCrash) {
    std::mt19937 random(20240601);
    for (const Fixture& fixture : Manifest()) {
        if (IsPngSuite(fixture)) continue;
        SCOPED_TRACE(fixture.file);
        const Bytes bytes = ReadBytes(fixture.file);
        for (int trial = 0; trial < 20; ++trial) {
            Bytes corrupt = bytes;
            for (int flips = 0; flips < 1 + trial % 4; ++flips)
                corrupt[random() % corrupt.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            Image image(LoadRGBAMemory(corrupt.data(), static_cast<int32_t>(corrupt.size())));
            if (image == nullptr) {
                ASSERT_NE(GetLastImageMessage(), nullptr);
                EXPECT_NE(std::string(GetLastImageMessage()), "");
            }
        }
    }
}

}  // namespace
