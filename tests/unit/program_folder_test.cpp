// The executable's path, its folder and the window title cut from it.
#include "platform/program_folder.h"

#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct PathCase {
    const char* path;
    const char* expected;
};

// Taking the table by reference lets N follow its length, so rows can be added freely. EXPECT_EQ
// does not stop the loop, so one run reports each wrong row.
template <std::size_t N>
void ExpectFolders(const PathCase (&cases)[N]) {
    for (const PathCase& c : cases)
        EXPECT_EQ(platform::FolderOfPath(c.path), c.expected) << "path: \"" << c.path << "\"";
}

TEST(FolderOfPath, PosixPaths) {
    // The cut drops only the last slash, so "a//b" gives "a/". The root is the exception: cut the
    // same way, "/viewer" would leave an empty folder.
    const PathCase cases[] = {
        {"/usr/bin/viewer", "/usr/bin"},
        {"/viewer", "/"},
        {"/", "/"},
        {"viewer", ""},
        {"", ""},
        {"a/b", "a"},
        {"./viewer", "."},
        {"/usr/bin/", "/usr/bin"},
        {"a//b", "a/"},
        {"a/b/", "a/b"},
    };
    ExpectFolders(cases);
}

TEST(FolderOfPath, WindowsPaths) {
    // A drive root keeps its separator, given as a backslash even for "C:/viewer.exe", while a
    // slash further inside stays as it is. The characters @, [, ` and { border the ASCII letter
    // ranges, so a range check that is off by one fails here.
    const PathCase cases[] = {
        {"C:\\dir\\viewer.exe", "C:\\dir"},
        {"C:\\dir\\sub\\viewer.exe", "C:\\dir\\sub"},
        {"C:\\viewer.exe", "C:\\"},
        {"c:\\x", "c:\\"},
        {"z:\\x", "z:\\"},
        {"C:/viewer.exe", "C:\\"},
        {"C:\\dir/sub\\viewer.exe", "C:\\dir/sub"},
        {"C:\\dir\\sub/viewer.exe", "C:\\dir\\sub"},
        {"C:\\dir\\", "C:\\dir"},
        {"viewer.exe", ""},
        {"C:viewer.exe", ""},
        {"\\viewer.exe", ""},
        // Only an ASCII letter before the colon names a drive.
        {"1:\\x", "1:"},
        {"@:\\x", "@:"},
        {"[:\\x", "[:"},
        {"`:\\x", "`:"},
        {"{:\\x", "{:"},
        {"\xC4:\\x", "\xC4:"},
        {"AB:\\x", "AB:"},
        {"\\\\server\\share\\viewer.exe", "\\\\server\\share"},
    };
    ExpectFolders(cases);
}

TEST(TitleFromPath, FileNameUpToItsLastDot) {
    // An empty title is an expected result: ".hidden" has its last dot at the front, and "/a/b/"
    // has nothing after its last slash.
    const PathCase cases[] = {
        {"/a/b/viewer", "viewer"},
        {"viewer", "viewer"},
        {"viewer.exe", "viewer"},
        {"my.tool.exe", "my.tool"},
        {"C:\\dir\\viewer.exe", "viewer"},
        {"C:\\dir/sub\\my.tool.exe", "my.tool"},
        {"/a.b/viewer", "viewer"},  // a dot in a folder name does not count
        {"/a/.hidden", ""},
        {"/a/b/", ""},
        {"", ""},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(platform::TitleFromPath(c.path), c.expected) << "path: \"" << c.path << "\"";
}

TEST(ExecutablePath, NamesTheRunningProgram) {
    const std::string path = platform::ExecutablePath();
    // Stops the test on an empty path, because front() and substr(1, 2) below need characters to
    // work on.
    ASSERT_FALSE(path.empty());
#if defined(_WIN32)
    // A full path with its drive (GetModuleFileNameW), in UTF-8.
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path.substr(1, 2), ":\\");
    // The u8string makes the path constructor take the bytes as UTF-8 instead of the system's
    // narrow encoding.
    EXPECT_TRUE(std::filesystem::exists(std::u8string(path.begin(), path.end())));
#else
    EXPECT_EQ(path.front(), '/');
    // Compares file identity, not spelling, so a path through a symbolic link would pass too.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
#endif
    EXPECT_EQ(platform::TitleFromPath(path), "core_test");
}

// Restores the current directory after a test that moves it.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard() : saved_(std::filesystem::current_path()) {}
    ~CurrentDirectoryGuard() { std::filesystem::current_path(saved_); }
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

private:
    std::filesystem::path saved_;
};

TEST(ChangeToProgramFolder, MovesToTheExecutablesFolderFromAnywhere) {
    const CurrentDirectoryGuard guard;
#if defined(_WIN32)
    const std::string self = platform::ExecutablePath();
    const std::filesystem::path folder =
        std::filesystem::canonical(std::u8string(self.begin(), self.end())).parent_path();
    const std::filesystem::path starts[] = {"\\", std::filesystem::temp_directory_path()};
#else
    const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::filesystem::path starts[] = {"/", "/tmp"};
#endif
    for (const std::filesystem::path& start : starts) {
        // Moving away each round keeps the second start from passing merely because the first
        // already arrived.
        std::filesystem::current_path(start);
        EXPECT_EQ(ChangeToProgramFolder(), 0);
        EXPECT_EQ(std::filesystem::current_path(), folder) << "started in " << start;
    }
}

}  // namespace
