// The library from many threads at once, each on its own data: every load, save and
// Base64 call gives what it gives on one thread, and each thread's status message
// tells how its own last call ended. The ThreadSanitizer build (make check-tsan)
// runs these tests to find data races.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"
#include "support/files.h"
#include "support/image.h"
#include "support/manifest.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 16;

using test_support::Image;

std::string Message() {
    const char* text = GetLastImageMessage();
    return text ? text : "(null)";
}

// The file's bytes as text, to record them with the rest.
std::string ReadFile(const fs::path& path) {
    const std::vector<uint8_t> bytes = test_support::ReadFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

fs::path FixturePath(const std::string& name) {
    return name[0] == '/' ? fs::path(name) : fs::path(IMAGELIB_FORMAT_FIXTURES) / name;
}

// Every fixture file: those that load and those that must be refused (their
// failure texts are part of what is compared).
std::vector<fs::path> FixtureFiles() {
    std::vector<fs::path> files;
    for (const char* table : {"manifest.tsv", "refused.tsv"})
        for (const auto& row : test_support::ReadTable(FixturePath(table).string()))
            files.push_back(FixturePath(row[0]));
    return files;
}

// A load's outcome: its status message and the picture's size and packed pixels.
std::string Describe(const ImageHeader* image) {
    std::string text = Message();
    if (image == nullptr) return text;
    text += " " + std::to_string(image->width) + "x" + std::to_string(image->height) + " ";
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = imagelib::ImagePixels(image) + std::size_t(y) * image->pitch;
        text.append(reinterpret_cast<const char*>(row), std::size_t(image->width) * 4);
    }
    return text;
}

using Record = std::function<void(const std::string& step, const std::string& outcome)>;

// One pass over every fixture: loads from file and from memory, saves of the loaded
// picture as PNG and TGA into `folder`, a Base64 round trip of the file's bytes.
void Pass(const std::vector<fs::path>& files, const fs::path& folder, const Record& record) {
    const std::string png = (folder / "out.png").string();
    const std::string tga = (folder / "out.tga").string();
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const std::string bytes = ReadFile(file);
        const Image fromFile(LoadRGBAFile(file.string().c_str()));
        record("file " + name, Describe(fromFile.get()));
        const Image fromMemory(LoadRGBAMemory(bytes.data(), int32_t(bytes.size())));
        record("memory " + name, Describe(fromMemory.get()));
        if (fromFile) {
            const int32_t saved = SavePNGFile(fromFile.get(), png.c_str(), true);
            record("png " + name, std::to_string(saved) + " " + Message() + " " + ReadFile(png));
            const bool written = SaveTGAFile(fromFile.get(), tga.c_str(), false);
            record("tga " + name, std::to_string(written) + " " + ReadFile(tga));
        }
        const std::string text = Base64Encode(bytes.data(), int32_t(bytes.size()));
        int32_t length = 0;
        const std::unique_ptr<uint8_t, decltype(&FreeMemory)> decoded(Base64Decode(text, length),
                                                                      &FreeMemory);
        const bool same =
            bytes.empty() || (decoded && std::equal(bytes.begin(), bytes.end(), decoded.get()));
        record("base64 " + name, text + (same ? " decodes back" : " decodes to other bytes"));
    }
}

class Threads : public ::testing::Test {
protected:
    fs::path folder_ = fs::path(IMAGELIB_TEST_WORKDIR) / ("Threads." + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(folder_); }
    void TearDown() override { fs::remove_all(folder_); }
};

TEST_F(Threads, SixteenThreadsGetWhatOneThreadGets) {
    const std::vector<fs::path> files = FixtureFiles();
    ASSERT_GT(files.size(), 100u) << "the format fixtures are missing";
    std::vector<std::pair<std::string, std::string>> expected;
    fs::create_directories(folder_ / "single");
    Pass(files, folder_ / "single", [&](const std::string& step, const std::string& outcome) {
        expected.emplace_back(step, outcome);
    });

    std::latch start(kThreads);
    std::vector<std::string> firstDifference(kThreads);
    std::vector<std::size_t> steps(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const fs::path own = folder_ / ("thread" + std::to_string(t));
            fs::create_directories(own);
            start.arrive_and_wait();
            std::size_t& i = steps[t];
            Pass(files, own, [&](const std::string& step, const std::string& outcome) {
                const bool same = i < expected.size() && expected[i].first == step &&
                                  expected[i].second == outcome;
                if (!same && firstDifference[t].empty())
                    firstDifference[t] = step + ": " + outcome.substr(0, 80);
                ++i;
            });
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(firstDifference[t], "") << "thread " << t;
        EXPECT_EQ(steps[t], expected.size()) << "thread " << t;
    }
}

// The status message is each thread's own: a failure on one thread does not show on
// another, a thread that has loaded nothing sees the initial text, and a
// single-threaded caller sees what its own calls left.
TEST_F(Threads, EachThreadHasItsOwnStatusMessage) {
    const std::string good = FixturePath("rgb.png").string();
    const std::string noPicture(64, 'x');
    const std::string saved = (folder_ / "out.png").string();
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { DestroyImage(LoadRGBAFile(good.c_str())); }, "LoadRGBAFile() initialized"},
        {[&] { LoadRGBAMemory(noPicture.data(), int32_t(noPicture.size())); },
         "Image not of any known type, or corrupt"},
        {[&] { LoadRGBAFile((folder_ / "missing.png").string().c_str()); }, "Unable to open file"},
        {[&] { LoadRGBAMemory(nullptr, 100); }, "LoadRGBAMemory() failed no buffer=NULL !"},
        {[&] {
             const uint8_t pixel[4] = {1, 2, 3, 4};
             SaveBuffer32PNGFile(saved.c_str(), pixel, 1, 1, true);
         },
         "SaveBuffer32PNGFile() initialized"},
        {[] {}, "LoadImage initialized"}};
    constexpr std::size_t kCases = std::size(cases);
    LoadRGBAMemory("short", 5);
    const std::string mine = Message();
    ASSERT_EQ(mine, "LoadRGBAMemory() failed wrong buffersize !");

    std::latch called(kCases);
    std::vector<std::string> seen(kCases);
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < kCases; ++c) {
        threads.emplace_back([&, c] {
            cases[c].call();
            called.arrive_and_wait();  // every thread has made its call before any reads
            seen[c] = Message();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t c = 0; c < kCases; ++c) EXPECT_EQ(seen[c], cases[c].message) << "case " << c;
    EXPECT_EQ(Message(), mine);
}

}  // namespace
