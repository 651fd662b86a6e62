/*
 * Picks test files from tab-separated lists, gives a decoder memory to write into and turns the
 * result into packed bytes for comparison. Manifest and Refusals select rows by file name ending,
 * and ReadFile fetches a file's bytes. A reader asks BlockTarget for its rows; after that Rgba
 * unpacks them and FirstDifference checks them against a reference within a tolerance. The free
 * functions are inline so that several test sources can include them.
 */
#pragma once
// What the format readers' tests share: a target over the library's image block,
// the fixtures' manifest and the comparison of pixels with a reference.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagelib/decode/reader.h"
#include "imagelib/core/image_block.h"

namespace reader_test {

using imagelib::decode::Bytes;

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rows in an image block, within the picture limits (2^27 pixels, 2^24 a side).
// The bytes behind each row's width × 4 are filled with a mark the reader must leave.
class BlockTarget final : public imagelib::decode::ImageTarget {
public:
    static constexpr uint8_t kMark = 0xA5;

    // The call and the requested size are recorded before the checks, so a test can also see a
    // request that was refused. A refusal returns null, leaves the pitch unset and keeps an
    // earlier block; a new allocation replaces that block.
    uint8_t* Rows(int32_t width, int32_t height, int32_t* pitch) override {
        ++calls;
        requested = int64_t(width) * height;
        // 16384 × 8192 is exactly 2^27 and passes; one more row is refused.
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
                // The block holds blue first, so bytes 10, 20, 30, 255 come out as 30, 20, 10,
                // 255.
                out.insert(out.end(), {p[2], p[1], p[0], p[3]});
            }
            // With width 3 and a pitch of 16, bytes 12 to 15 must still hold the mark.
            for (int32_t i = image_->width * 4; i < image_->pitch; ++i)
                if (row[i] != kMark) ADD_FAILURE() << "row " << y << " written past its end";
        }
        return out;
    }

    int calls = 0;
    int64_t requested = 0;

private:
    struct Releaser {
        void operator()(ImageHeader* image) const { imagelib::ReleaseImageBlock(image); }
    };
    std::unique_ptr<ImageHeader, Releaser> image_;
};

struct Fixture {
    std::string file;
    int32_t width = 0;
    int32_t height = 0;
    std::string reference;
    int tolerance = 0;  // "exact" or "max:N"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Fixture's namespace.
inline void PrintTo(const Fixture& f, std::ostream* out) { *out << f.file; }

// Fields are split at whitespace, so file names cannot contain spaces. A missing manifest gives an
// empty list.
inline std::vector<Fixture> Manifest(const std::string& dir, const std::string& suffix) {
    std::vector<Fixture> fixtures;
    std::ifstream in(dir + "/manifest.tsv");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Fixture f;
        std::string rule;
        fields >> f.file >> f.width >> f.height >> f.reference >> rule;
        // "max:3" gives 3, read from after the four-character prefix; a rule without that prefix
        // leaves the tolerance at 0.
        if (rule.rfind("max:", 0) == 0) f.tolerance = std::atoi(rule.c_str() + 4);
        // The length test comes first because the unsigned subtraction would wrap for a name
        // shorter than the suffix.
        if (f.file.size() >= suffix.size() &&
            f.file.compare(f.file.size() - suffix.size(), suffix.size(), suffix) == 0)
            fixtures.push_back(f);
    }
    return fixtures;
}

struct Refusal {
    std::string file;
    std::string text;  // "*": any
};

inline std::vector<Refusal> Refusals(const std::string& dir, const std::string& suffix) {
    std::vector<Refusal> refusals;
    std::ifstream in(dir + "/refused.tsv");
    for (std::string line; std::getline(in, line);) {
        // Only the first tab splits the line, so the text may contain spaces.
        const std::size_t tab = line.find('\t');
        Refusal r{line.substr(0, tab), line.substr(tab + 1)};
        if (r.file.size() >= suffix.size() &&
            r.file.compare(r.file.size() - suffix.size(), suffix.size(), suffix) == 0)
            refusals.push_back(r);
    }
    return refusals;
}

// The first pixel differing by more than the tolerance, or "" when none.
inline std::string FirstDifference(const std::vector<uint8_t>& got,
                                   const std::vector<uint8_t>& want, int32_t width,
                                   int tolerance) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i]) - int(want[i])) > tolerance) {
            // With width 10, byte 53 is pixel 13, reported as (3, 1) channel 1.
            const std::size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % width) + ", " +
                   std::to_string(pixel / width) + ") channel " + std::to_string(i % 4) + ": " +
                   std::to_string(got[i]) + " != " + std::to_string(want[i]);
        }
    }
    return "";
}

// Parameterised test names allow only letters, digits and underscores. They must also be unique,
// and "a-b.png" and "a_b.png" both become "a_b_png".
inline std::string TestName(std::string file) {
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return file;
}

}  // namespace reader_test
