// Windows only: UTF-8 file names on the way in and out, the atomic writer's
// protection rules in Windows' terms, and the console key wait on a pipe.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imagelib/core/file_writer.h"
#include "imagelib/core/win32_utf16.h"
#include "imagelib/imagelib.h"
#include "platform/console_key.h"

namespace {

namespace fs = std::filesystem;
using imagelib::WidenUtf8;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(IMAGELIB_TEST_WORKDIR) /
                  ("windows_files_" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(folder_))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(folder_);
    }
    // The UTF-8 name of a file in the test's folder.
    std::string Utf8Name(const char* utf8) const {
        return imagelib::NarrowToUtf8((folder_ / WidenUtf8(utf8)).wstring());
    }
    fs::path folder_;
};

// A name outside ASCII, given as UTF-8, is the same file for the writer, the
// loader and the system's wide calls.
TEST_F(WindowsFiles, Utf8NamesReachTheSystemAsUtf16) {
    const std::string png = ReadAll(fs::path(IMAGELIB_TESTDATA) / "pngsuite" / "basn6a08.png");
    ASSERT_FALSE(png.empty());
    const std::string name = Utf8Name("Bild \xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC.png");
    ASSERT_TRUE(imagelib::WriteFileAtomically(name.c_str(), png.data(), png.size()));
    EXPECT_EQ(ReadAll(folder_ / WidenUtf8("Bild \xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC.png")), png);
    ImageHeader* image = LoadRGBAFile(name.c_str());
    ASSERT_NE(image, nullptr) << GetLastImageMessage();
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    DestroyImage(image);
    EXPECT_EQ(LoadRGBAFile(Utf8Name("Bild \xC3\xA4.png").c_str()), nullptr);  // another name
}

// A read-only target is refused and left as it was; a replaced file keeps its
// hidden and archive attributes; a hard-linked file is rewritten in place.
TEST_F(WindowsFiles, ReplacementsKeepTheTargetsProtection) {
    const fs::path locked = folder_ / "locked.bin";
    WriteAll(locked, "before");
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(imagelib::WriteFileAtomically(locked.string().c_str(), "after", 5));
    EXPECT_EQ(ReadAll(locked), "before");

    const fs::path hidden = folder_ / "hidden.bin";
    WriteAll(hidden, "before");
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), kept));
    EXPECT_TRUE(imagelib::WriteFileAtomically(hidden.string().c_str(), "after", 5));
    EXPECT_EQ(ReadAll(hidden), "after");
    EXPECT_EQ(GetFileAttributesW(hidden.c_str()) & kept, kept);

    const fs::path first = folder_ / "first.bin";
    const fs::path second = folder_ / "second.bin";
    WriteAll(first, "a longer text before");
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), first.c_str(), nullptr));
    EXPECT_TRUE(imagelib::WriteFileAtomically(first.string().c_str(), "after", 5));
    EXPECT_EQ(ReadAll(first), "after");
    EXPECT_EQ(ReadAll(second), "after") << "the hard link was broken";

    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) (void)entry, ++files;
    EXPECT_EQ(files, 4) << "a temporary file was left behind";
}

// A pipe gives one byte per wait, the writer's end ends the input, and an empty
// pipe times out after about the time asked for.
TEST(WindowsConsoleKey, PipesGiveOneByteAndTheirEnd) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY);
    ASSERT_GE(fd, 0);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::WaitConsoleKey(fd, 200), platform::kConsoleTimedOut);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "qz", 2, &written, nullptr));
    EXPECT_EQ(platform::WaitConsoleKey(fd, -1), 'q');
    EXPECT_EQ(platform::WaitConsoleKey(fd, 0), 'z');
    CloseHandle(writeEnd);
    EXPECT_EQ(platform::WaitConsoleKey(fd, -1), platform::kConsoleEndOfInput);
    _close(fd);
    EXPECT_EQ(platform::WaitConsoleKey(-1, -1), platform::kConsoleEndOfInput);
}

}  // namespace
