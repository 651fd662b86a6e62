// The readers built on codec libraries (WebP, AVIF, JPEG XL, HEIF, TIFF, QOI, XPM,
// SVG), through the reader interface: fixtures from independent encoders read
// right, damaged input refused without harm, lying headers declined before any
// large allocation, failed allocations handled, and loads on many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string_view>
#include <thread>

#include "imagelib/core/allocator.h"
#include "imagelib/decode/reader_table.h"
#include "support/formats.h"
#include "support/heap_watch.h"
#include "support/library_reader_support.h"
#include "support/skip.h"

namespace {

using namespace imagelib::decode;
using library_test::ReadFile;
using library_test::ReadTable;
using library_test::TestTarget;

// The readers of this build that sit on a codec library, by name, from the reader table.
const std::map<std::string, const Reader*>& BuiltReaders() {
    static const std::map<std::string, const Reader*> readers = [] {
        std::map<std::string, const Reader*> found;
        for (const Reader* reader : test_support::Readers())
            for (const test_support::Format& format : test_support::kFormats)
                if (format.kind == "library" && format.name == reader->name)
                    found.emplace(reader->name, reader);
        return found;
    }();
    return readers;
}

std::string Fixture(const std::string& name) {
    return std::string(IMAGELIB_LIBRARY_FIXTURES) + "/" + name;
}

struct Case {
    std::string reader, file;
    int32_t width, height, channels;
    std::string reference, rule;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.file;
}

// The fixtures of the readers in this build (of those named, if any).
std::vector<Case> Cases(std::initializer_list<std::string_view> readers = {}) {
    std::vector<Case> cases;
    for (const auto& row : ReadTable(Fixture("manifest.tsv"))) {
        if (row.size() != 7 || !BuiltReaders().count(row[0])) continue;
        if (readers.size() > 0 &&
            std::find(readers.begin(), readers.end(), row[0]) == readers.end())
            continue;
        cases.push_back({row[0], row[1], std::stoi(row[2]), std::stoi(row[3]), std::stoi(row[4]),
                         row[5], row[6]});
    }
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

Bytes View(const std::vector<uint8_t>& bytes) {
    return {bytes.data(), bytes.size()};
}

Bytes Head(const std::vector<uint8_t>& bytes) {
    return {bytes.data(), std::min(bytes.size(), kSniffBytes)};
}

// ---------------------------------------------------------------- fixtures

class LibraryFixture : public testing::TestWithParam<Case> {};

TEST_P(LibraryFixture, ReadsAsTheIndependentDecoderDoes) {
    const Case& c = GetParam();
    const Reader& reader = *BuiltReaders().at(c.reader);
    const std::vector<uint8_t> bytes = ReadFile(Fixture(c.file));
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(reader.matches(Head(bytes)));

    PictureInfo info;
    const ReadOutcome header = reader.info(View(bytes), info);
    ASSERT_EQ(header.status, ReadStatus::Decoded) << header.text;
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.channels, c.channels);

    const std::vector<uint8_t> want = ReadFile(Fixture(c.reference));
    // Packed rows, and rows with room behind them (a reader must honour the pitch).
    for (const int32_t padding : {0, 12}) {
        TestTarget target(padding);
        const ReadOutcome outcome = Decode(reader, View(bytes), target);
        ASSERT_EQ(outcome.status, ReadStatus::Decoded) << outcome.text;
        EXPECT_EQ(target.calls, 1);
        ASSERT_EQ(target.width, c.width);
        ASSERT_EQ(target.height, c.height);
        const std::vector<uint8_t> got = target.Rgba();
        ASSERT_EQ(got.size(), want.size());
        const bool premultiplied = c.rule.rfind("premul:", 0) == 0;
        const int allowed = c.rule == "exact" ? 0 : std::stoi(c.rule.substr(c.rule.find(':') + 1));
        EXPECT_LE(library_test::WorstDifference(got, want, premultiplied), allowed)
            << c.file << " padding " << padding;
        for (int32_t y = 0; y < target.height && padding > 0; ++y)  // the padding untouched
            for (int32_t x = target.width * 4; x < target.pitch; ++x)
                ASSERT_EQ(target.pixels[static_cast<std::size_t>(y) * target.pitch + x], 0xA5);
    }
}

// Each fixture is claimed by its own reader alone (AVIF and HEIF share a container).
TEST_P(LibraryFixture, OnlyItsReaderMatches) {
    const Case& c = GetParam();
    const std::vector<uint8_t> bytes = ReadFile(Fixture(c.file));
    for (const auto& [name, reader] : BuiltReaders())
        EXPECT_EQ(reader->matches(Head(bytes)), name == c.reader) << name << " on " << c.file;
}

// Cut, altered and random bytes: a refusal with a text, or a picture of the size
// the reader asked for, never a crash (the sanitizer build checks the reads).
TEST_P(LibraryFixture, DamagedInputIsRefusedOrRead) {
    const Case& c = GetParam();
    const Reader& reader = *BuiltReaders().at(c.reader);
    const std::vector<uint8_t> bytes = ReadFile(Fixture(c.file));
    std::mt19937 random(static_cast<uint32_t>(bytes.size()));
    auto check = [&](const std::vector<uint8_t>& input) {
        PictureInfo info;
        const ReadOutcome header = reader.info(View(input), info);
        if (header.status == ReadStatus::Refused) {
            ASSERT_NE(header.text, nullptr);
        }
        TestTarget target;
        const ReadOutcome outcome = Decode(reader, View(input), target);
        ASSERT_LE(target.calls, 1);
        if (outcome.status == ReadStatus::Refused) {
            ASSERT_NE(outcome.text, nullptr);
            ASSERT_NE(outcome.text[0], '\0');
        }
        if (outcome.status == ReadStatus::Decoded) {
            ASSERT_EQ(target.calls, 1);
        }
    };
    for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 40)
        check(
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> altered = bytes;
        for (int flips = 1 + round % 4; flips > 0; --flips)
            altered[random() % altered.size()] = static_cast<uint8_t>(random());
        check(altered);
    }
    for (int round = 0; round < 10; ++round) {  // the signature, then noise
        std::vector<uint8_t> noise(bytes.begin(),
                                   bytes.begin() + std::min<std::ptrdiff_t>(16, bytes.size()));
        for (int i = 0; i < 200 + round * 50; ++i) noise.push_back(static_cast<uint8_t>(random()));
        check(noise);
    }
}

// The readers that allocate through the library's allocator (QOI's pixels,
// libjxl's memory manager, XPM's text and palette, TIFF's block for padded rows;
// the other libraries allocate with their own malloc, which cannot be failed):
// every failed allocation ends in a refusal, nothing is left behind, and with
// enough allocations the picture reads.
class AllocatingFixture : public testing::TestWithParam<Case> {};

TEST_P(AllocatingFixture, FailedAllocationsAreRefusedCleanly) {
    const Case& c = GetParam();
    const Reader& reader = *BuiltReaders().at(c.reader);
    const std::vector<uint8_t> bytes = ReadFile(Fixture(c.file));
    const long live = imagelib::LiveAllocations();
    bool decoded = false;
    long successes = 0;
    for (; successes < 5000 && !decoded; ++successes) {
        TestTarget target(8);
        imagelib::FailAllocationsAfter(successes);
        const ReadOutcome outcome = Decode(reader, View(bytes), target);
        imagelib::FailAllocationsAfter(-1);
        ASSERT_EQ(imagelib::LiveAllocations(), live) << "after " << successes;
        decoded = outcome.status == ReadStatus::Decoded;
        if (!decoded) {
            ASSERT_NE(outcome.text, nullptr) << "after " << successes;
        }
    }
    EXPECT_TRUE(decoded);
    EXPECT_GT(successes, 1) << "no allocation went through the library's allocator";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LibraryFixture, testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Fixtures, AllocatingFixture,
                         testing::ValuesIn(Cases({"qoi", "jxl", "xpm", "tiff"})), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AllocatingFixture);  // a build without them
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LibraryFixture);

// ---------------------------------------------------------------- lying headers

// A header claiming a huge picture: refused, or declined by the target, before
// any large block is allocated (by the reader or its library).
TEST(LibraryReaders, HugeClaimsAreDeclinedBeforeAnyLargeAllocation) {
    if (BuiltReaders().empty()) IMAGELIB_SKIP(NO_CODEC_LIBRARIES);
    heap_watch::Install();
    int tried = 0;
    for (const auto& row : ReadTable(Fixture("bombs.tsv"))) {
        if (row.size() != 2 || !BuiltReaders().count(row[0])) continue;
        ++tried;
        const Reader& reader = *BuiltReaders().at(row[0]);
        const std::vector<uint8_t> bytes = ReadFile(Fixture(row[1]));
        ASSERT_TRUE(reader.matches(Head(bytes))) << row[1];
        TestTarget target;  // declines over 2^22 pixels
        heap_watch::Reset();
        const ReadOutcome outcome = Decode(reader, View(bytes), target);
        const long long largest = heap_watch::largest.load();
        EXPECT_NE(outcome.status, ReadStatus::Decoded) << row[1];
        EXPECT_EQ(target.pixels.size(), 0u) << row[1];
        EXPECT_LT(largest, 8 << 20) << row[1];
        if (outcome.status == ReadStatus::TargetDeclined) {  // the claim reached the target
            EXPECT_GT(int64_t{target.askedWidth} * target.askedHeight, int64_t{1} << 22) << row[1];
        }
    }
    EXPECT_GT(tried, 0);
}

// The readers that ask for rows of the size info() gave refuse a size that is not
// their header's (narrower or taller rows than the picture): no row is written
// beyond what the target gave.
TEST(LibraryReaders, DecodeOfAnotherSizeThanTheHeadersIsRefused) {
    int tried = 0;
    for (const Case& c : Cases({"avif", "jxl", "webp"})) {
        const Reader& reader = *BuiltReaders().at(c.reader);
        const std::vector<uint8_t> bytes = ReadFile(Fixture(c.file));
        PictureInfo info;
        ASSERT_EQ(reader.info(View(bytes), info).status, ReadStatus::Decoded) << c.file;
        for (const PictureInfo other : {PictureInfo{info.width - 1, info.height, info.channels},
                                        PictureInfo{info.width, info.height + 1, info.channels}}) {
            if (other.width < 1) continue;
            TestTarget target;
            const ReadOutcome outcome = reader.decode(View(bytes), other, target);
            EXPECT_NE(outcome.status, ReadStatus::Decoded)
                << c.file << " as " << other.width << " x " << other.height;
            ++tried;
        }
    }
    if (tried == 0) IMAGELIB_SKIP(NO_CODEC_LIBRARIES);
}

#if IMAGELIB_WITH_QOI
TEST(LibraryReaders, QoiHeaderBeyondTheLimitsIsRefusedWithItsText) {
    std::vector<uint8_t> bytes = {'q', 'o', 'i', 'f', 0, 1, 0, 0, 0, 1, 0, 0, 4, 0};  // 65536²
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    const Reader& qoi = *BuiltReaders().at("qoi");
    PictureInfo info;
    ASSERT_EQ(qoi.info(View(bytes), info).status, ReadStatus::Decoded);
    EXPECT_EQ(info.width, 65536);
    EXPECT_EQ(info.channels, 4);
    TestTarget target;
    const ReadOutcome outcome = Decode(qoi, View(bytes), target);
    EXPECT_STREQ(outcome.text, "QOI picture too large");
    EXPECT_EQ(target.calls, 0);
}
#endif

#if IMAGELIB_WITH_XPM
TEST(LibraryReaders, XpmHeaderClaimingMoreThanItsTextIsRefused) {
    const std::string text =
        "/* XPM */\nstatic char* x[] = {\n\"60000 60000 1 1\",\n\". c red\",\n\"..\"};\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const Reader& xpm = *BuiltReaders().at("xpm");
    heap_watch::Install();
    heap_watch::Reset();
    TestTarget target;
    EXPECT_STREQ(Decode(xpm, View(bytes), target).text, "Corrupt XPM");
    EXPECT_LT(heap_watch::largest.load(), 1 << 16);
}

// libXpm is handed the checked strings alone: what the text adds around them (a
// hot spot, extensions, rows longer than the picture, comments) changes nothing.
TEST(LibraryReaders, XpmExtrasAroundThePictureLeaveItsPixels) {
    const std::string text =
        "/* XPM */\n/* a cursor */\nstatic char* x[] = {\n\"3 2 2 2 1 0 XPMEXT\",\n"
        "/* colours */ \"aa c #FF0000\", \"bb c None\",\n\"aabbaa++\",\n\"bbaabb\",\n"
        "\"XPMEXT note a hot spot\",\n\"XPMENDEXT\"\n};\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    TestTarget target;
    ASSERT_EQ(Decode(*BuiltReaders().at("xpm"), View(bytes), target).status, ReadStatus::Decoded);
    ASSERT_EQ(target.width, 3);
    ASSERT_EQ(target.height, 2);
    const std::vector<uint8_t> red = {255, 0, 0, 255}, clear = {0, 0, 0, 0};
    std::vector<uint8_t> want;
    for (const auto* pixel : {&red, &clear, &red, &clear, &red, &clear})
        want.insert(want.end(), pixel->begin(), pixel->end());
    EXPECT_EQ(target.Rgba(), want);
}
#endif

// ---------------------------------------------------------------- SVG

#if IMAGELIB_WITH_SVG
ReadOutcome DecodeSvg(const std::string& text, TestTarget& target) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return Decode(*BuiltReaders().at("svg"), View(bytes), target);
}

TEST(LibraryReaders, SvgBeyondTheRenderingLimitsOrWithoutSizeIsRefused) {
    const struct {
        const char* svg;
        const char* text;
    } cases[] = {
        {"<svg xmlns='http://www.w3.org/2000/svg' width='9000' height='10'/>",
         "SVG picture too large"},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='6000' height='6000'/>",
         "SVG picture too large"},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='100%' height='100%'/>",
         "SVG without a size"},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='0' height='5'/>", "SVG without a size"},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='4'", "Corrupt SVG"},
    };
    for (const auto& c : cases) {
        TestTarget target;
        EXPECT_STREQ(DecodeSvg(c.svg, target).text, c.text) << c.svg;
        EXPECT_EQ(target.calls, 0) << c.svg;
    }
    TestTarget target;  // fractional sizes round up, to cover every touched pixel
    ASSERT_EQ(
        DecodeSvg("<svg xmlns='http://www.w3.org/2000/svg' width='8192' height='2.2'/>", target)
            .status,
        ReadStatus::Decoded);
    EXPECT_EQ(target.width, 8192);
    EXPECT_EQ(target.height, 3);
}

// The root element is found past any prolog in the first 4 KiB, as drawing
// programs write it; an XML file of another root, or a prolog that runs on past
// the head, is no SVG.
TEST(LibraryReaders, SvgFoundPastItsProlog) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='3'/>";
    const std::string comment = "<!-- " + std::string(3000, '-') + " a long comment -->\n";
    const struct {
        std::string text;
        bool found;
    } cases[] = {
        {svg, true},
        {"\xEF\xBB\xBF  \n" + svg, true},
        {"<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n" + comment + svg, true},
        {"<?xml version='1.0'?><?xml-stylesheet href='a.css'?><!-- drawn -->"
         "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/svg11.dtd' "
         "[ <!ENTITY a 'b'> ]>\n" +
             svg,
         true},
        {"<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='4' height='3'/>", true},
        {"<?xml version='1.0'?><html><svg width='4' height='3'/></html>", false},
        {"<?xml version='1.0'?><svgx width='4' height='3'/>", false},
        {"<?xml version='1.0'?>" + std::string(4100, ' ') + svg, false},
        {"<!-- never closed " + svg, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        const imagelib::decode::Reader* reader = imagelib::decode::FindReader(View(bytes));
        EXPECT_EQ(reader != nullptr && std::string(reader->name) == "svg", c.found)
            << c.text.substr(0, 80);
    }
}

// An SVG from memory reads nothing from the disk: a text include of a file that
// exists is not drawn (the picture references are in the fixture svg_external).
TEST(LibraryReaders, SvgFromMemoryIncludesNoFile) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xi='http://www.w3.org/2001/XInclude' "
        "width='64' height='16'><text x='0' y='14' font-size='14' fill='black'>"
        "<xi:include href='" IMAGELIB_LIBRARY_FIXTURES
        "/bombs.tsv' parse='text'>"
        "<xi:fallback/></xi:include></text></svg>";
    TestTarget target;
    ASSERT_EQ(DecodeSvg(svg, target).status, ReadStatus::Decoded);
    for (std::size_t at = 3; at < target.pixels.size(); at += 4)
        ASSERT_EQ(target.pixels[at], 0) << at;
}
#endif

// ---------------------------------------------------------------- threads

// Loads on many threads at once give what one thread gives (no reader keeps
// state between calls).
TEST(LibraryReaders, ThreadsReadTheSamePixels) {
    const std::vector<Case> cases = Cases();
    std::vector<std::vector<uint8_t>> inputs, alone;
    for (const Case& c : cases) {
        inputs.push_back(ReadFile(Fixture(c.file)));
        TestTarget target;
        Decode(*BuiltReaders().at(c.reader), View(inputs.back()), target);
        alone.push_back(target.pixels);
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const std::size_t at = (i + static_cast<std::size_t>(t) * 7) % cases.size();
                    TestTarget target;
                    Decode(*BuiltReaders().at(cases[at].reader), View(inputs[at]), target);
                    mismatches[t] += target.pixels != alone[at];
                }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
