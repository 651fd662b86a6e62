#include "imagelib/core/file_writer.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/saver_test_support.h"
#include "support/skip.h"

using namespace saver_test;
using imagelib::FileWriter;
using imagelib::WriteFileAtomically;

namespace {

const Bytes kEarlierFile = {'o', 'l', 'd', '\n'};

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

struct stat Status(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

mode_t Permissions(const std::string& path) {
    return Status(path).st_mode & 07777;
}

// The user the unprivileged saves run as when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `save` in a child process without root's rights (as nobody when the tests
// run as root) and returns what it reported; nothing when no such child can run.
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& save) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const bool dropped = geteuid() != 0 || (setgroups(0, nullptr) == 0 &&
                                                setgid(kNogroup) == 0 && setuid(kNobody) == 0);
        const std::string report = dropped ? save() : std::string();
        const bool written =
            write(channel[1], report.data(), report.size()) == ssize_t(report.size());
        _exit(dropped && written ? 0 : 1);
    }
    close(channel[1]);
    std::string report;
    char piece[256];
    for (ssize_t n; child > 0 && (n = read(channel[0], piece, sizeof piece)) > 0;)
        report.append(piece, std::size_t(n));
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return report;
}

class FileWriterTest : public ::testing::Test {
protected:
    // Below the system's temporary folder, which another user can reach (the
    // unprivileged runs' nobody), wherever the checkout is (a private home).
    ScratchFolder folder{std::filesystem::temp_directory_path()};
    std::string target = folder.File("out.bin");
    std::size_t descriptorsBefore = OpenDescriptors();

    void TearDown() override {
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a file left open";
    }
    void ExpectOnlyTheEarlierFile() {
        EXPECT_EQ(ReadBytes(target), kEarlierFile);
        EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.bin"});
    }
};

// Small pieces, pieces across the buffer's end and pieces larger than the buffer
// all arrive in order.
TEST_F(FileWriterTest, AppendsArriveInOrder) {
    const Bytes data = RandomBytes(5 * FileWriter::kBufferSize + 123, 2);
    const std::size_t pieces[] = {
        1, 7, FileWriter::kBufferSize - 3, 10, 2 * FileWriter::kBufferSize + 5, 0, 4096};
    {
        FileWriter writer(target.c_str());
        std::size_t offset = 0;
        for (std::size_t i = 0; offset < data.size(); ++i) {
            const std::size_t count = std::min(pieces[i % std::size(pieces)], data.size() - offset);
            ASSERT_TRUE(writer.Append(data.data() + offset, count));
            offset += count;
            // Nothing shows under the target's name before the commit.
            ASSERT_FALSE(std::filesystem::exists(target));
        }
        ASSERT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadBytes(target), data);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.bin"});
}

// Bytes made in the buffer, in pieces of uneven sizes, between Appends: on this
// thread alone and, for a large file, overlapped with a second thread's writes.
TEST_F(FileWriterTest, MadeBytesArriveInOrder) {
    const Bytes data = RandomBytes(2 * FileWriter::kOverlapLeast + 1234, 3);
    for (const std::size_t expected : {std::size_t{0}, data.size()}) {
        SCOPED_TRACE(expected);
        std::size_t offset = 7, pieces = 0;
        auto make = [&](uint8_t* room, std::size_t size) {
            EXPECT_GE(size, FileWriter::kLeastRoom);
            const std::size_t count =
                std::min({size, data.size() - 11 - offset, 1 + pieces++ * 7919 % 300000});
            std::memcpy(room, data.data() + offset, count);
            offset += count;
            return count;
        };
        {
            FileWriter writer(target.c_str());
            ASSERT_TRUE(writer.Append(data.data(), 7));
            ASSERT_TRUE(writer.AppendMade(expected, make));
            ASSERT_TRUE(writer.Append(data.data() + offset, 11));
            ASSERT_TRUE(writer.Commit());
        }
        EXPECT_EQ(ReadBytes(target), data);
    }
}

TEST_F(FileWriterTest, NewFilesHonourTheUmask) {
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
        std::filesystem::remove(target);
        const mode_t previous = umask(mask);
        const bool written = WriteFileAtomically(target.c_str(), "x", 1);
        umask(previous);
        ASSERT_TRUE(written);
        EXPECT_EQ(Permissions(target), 0666 & ~mask) << std::oct << mask;
    }
    EXPECT_EQ(ReadBytes(target), Bytes{'x'});
}

// A replaced file keeps its permissions, as one rewritten by fopen(name, "wb")
// would, whatever the umask; set-user and set-group bits go, as on any write.
TEST_F(FileWriterTest, ReplacedFilesKeepTheirPermissions) {
    const mode_t previous = umask(022);
    for (mode_t mode :
         {mode_t{0600}, mode_t{0751}, mode_t{0640}, mode_t{0444}, mode_t{0666}, mode_t{04755}}) {
        WriteBytes(target, kEarlierFile);
        chmod(target.c_str(), mode);
        EXPECT_TRUE(WriteFileAtomically(target.c_str(), "x", 1) || geteuid() != 0)
            << std::oct << mode;
        if (mode & 0200 || geteuid() == 0) {
            EXPECT_EQ(Permissions(target), mode & 0777) << std::oct << mode;
        }
        chmod(target.c_str(), 0600);
    }
    umask(previous);
}

TEST_F(FileWriterTest, ReplacedFilesKeepTheirOwnerAndGroup) {
    if (geteuid() != 0) IMAGELIB_SKIP(NOT_ROOT);
    WriteBytes(target, kEarlierFile);
    ASSERT_EQ(chown(target.c_str(), kNobody, kNogroup), 0);
    ASSERT_TRUE(WriteFileAtomically(target.c_str(), "x", 1));
    EXPECT_EQ(Status(target).st_uid, kNobody);
    EXPECT_EQ(Status(target).st_gid, kNogroup);
    EXPECT_EQ(ReadBytes(target), Bytes{'x'});
}

// A caller who may not write the target cannot replace it, even in a folder it may
// write: each save fails with its usual result and text, and the file stays as it was.
TEST_F(FileWriterTest, TargetsTheCallerMayNotWriteAreRefused) {
    const bool root = geteuid() == 0;
    chmod(folder.path().c_str(), 0777);  // the caller may write the folder
    struct Target {
        const char* what;
        mode_t mode;
        bool othersFile;  // owned by root, not by the caller
    };
    const Target targets[] = {{"a read-only file", 0444, false},
                              {"another user's file", 0644, true},
                              {"another user's private file", 0600, true}};
    const uint8_t pixel[4] = {1, 2, 3, 4};
    const ImagePtr image = MakeImage(2, 2, 4);
    struct Saver {
        const char* name;
        std::function<std::string(const char*)> save;
        const char* refusal;
    };
    const Saver savers[] = {
        {"WriteFileAtomically",
         [](const char* name) { return std::to_string(WriteFileAtomically(name, "new", 3)); }, "0"},
        {"SavePNGFile",
         [&](const char* name) {
             const int32_t result = SavePNGFile(image.get(), name, true);
             return std::to_string(result) + " " + Message();
         },
         "0 SavePNGFile() failed to write file !"},
        {"SaveBuffer32PNGFile",
         [&](const char* name) {
             const int32_t result = SaveBuffer32PNGFile(name, pixel, 1, 1, false);
             return std::to_string(result) + " " + Message();
         },
         "0 SaveBuffer32PNGFile() failed to write file !"},
        {"SaveTGAFile",
         [&](const char* name) { return std::to_string(SaveTGAFile(image.get(), name, false)); },
         "0"}};
    int runs = 0;
    for (const Target& t : targets) {
        if (t.othersFile && !root) continue;  // only root can make another user's file
        for (const Saver& saver : savers) {
            SCOPED_TRACE(std::string(saver.name) + " over " + t.what);
            WriteBytes(target, kEarlierFile);
            const uid_t owner = root && !t.othersFile ? kNobody : geteuid();
            ASSERT_EQ(chown(target.c_str(), owner, -1), 0);
            chmod(target.c_str(), t.mode);
            const auto report = RunUnprivileged([&] { return saver.save(target.c_str()); });
            if (!report) IMAGELIB_SKIP(NO_OTHER_USER);
            EXPECT_EQ(*report, saver.refusal);
            ExpectOnlyTheEarlierFile();
            EXPECT_EQ(Status(target).st_uid, owner);
            EXPECT_EQ(Permissions(target), t.mode);
            ++runs;
            std::filesystem::remove(target);
        }
    }
    if (!root) std::cout << "[   NOTE   ] not root: other users' files were not tried\n";
    EXPECT_GT(runs, 0);
}

// A symlink stays a symlink: the file it leads to (through any chain of links,
// relative or absolute) gets the new content, and a dangling link gets its file
// made, as fopen would. The temporary file goes beside the final file, so no
// folder keeps a stray entry.
TEST_F(FileWriterTest, SymlinksAreWrittenThrough) {
    const std::filesystem::path elsewhere = folder.path() / "elsewhere";
    struct Case {
        const char* what;
        std::string link;   // what out.bin points at
        std::string final;  // the file that must receive the bytes
        std::string via;    // an intermediate link, or empty
        bool exists;
    };
    const std::string real = (elsewhere / "real.bin").string();
    const Case cases[] = {
        {"absolute", real, real, "", true},
        {"relative", "elsewhere/real.bin", real, "", true},
        {"chain", "elsewhere/hop", real, (elsewhere / "hop").string(), true},
        {"dangling", "elsewhere/new.bin", (elsewhere / "new.bin").string(), "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directory(elsewhere);
        if (c.exists) {
            WriteBytes(c.final, kEarlierFile);
            chmod(c.final.c_str(), 0604);
        }
        if (!c.via.empty()) std::filesystem::create_symlink("real.bin", c.via);
        std::filesystem::create_symlink(c.link, target);
        ASSERT_TRUE(WriteFileAtomically(target.c_str(), "new", 3));
        EXPECT_TRUE(std::filesystem::is_symlink(target));
        EXPECT_EQ(std::filesystem::read_symlink(target), c.link);
        EXPECT_EQ(ReadBytes(c.final), (Bytes{'n', 'e', 'w'}));
        if (c.exists) {
            EXPECT_EQ(Permissions(c.final), 0604u);
        }
        EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"elsewhere", "out.bin"}));
        EXPECT_EQ(Entries(elsewhere).size(), c.via.empty() ? 1u : 2u);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::remove(target);
    }
}

// A target with more than one name is rewritten in place, so every name keeps
// showing the same file. The bytes still collect in a temporary file first: until
// the commit the file stays as it was.
TEST_F(FileWriterTest, HardLinkedTargetsAreRewrittenInPlace) {
    const std::string other = folder.File("other.bin");
    WriteBytes(target, RandomBytes(3 * FileWriter::kBufferSize, 5));  // longer than the new
    chmod(target.c_str(), 0640);
    ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
    const ino_t inode = Status(target).st_ino;
    {
        FileWriter writer(target.c_str());
        ASSERT_TRUE(writer.Append("abandoned", 9));
    }
    EXPECT_EQ(ReadBytes(other), ReadBytes(target));
    EXPECT_EQ(ReadBytes(target).size(), 3 * FileWriter::kBufferSize);

    const Bytes data = RandomBytes(FileWriter::kBufferSize + 17, 6);
    ASSERT_TRUE(WriteFileAtomically(target.c_str(), data.data(), data.size()));
    EXPECT_EQ(ReadBytes(target), data);
    EXPECT_EQ(ReadBytes(other), data);
    EXPECT_EQ(Status(target).st_ino, inode);
    EXPECT_EQ(Status(target).st_nlink, 2u);
    EXPECT_EQ(Permissions(target), 0640u);
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"other.bin", "out.bin"}));
}

// A target that is no regular file (a pipe, a device) is written to, as fopen
// would, and not replaced by a regular file.
TEST_F(FileWriterTest, PipesAreWrittenToNotReplaced) {
    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    const int reader = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(WriteFileAtomically(target.c_str(), "piped", 5));
    char received[16] = {};
    EXPECT_EQ(read(reader, received, sizeof received), 5);
    EXPECT_STREQ(received, "piped");
    close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(target));
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.bin"});
}

// A FIFO nobody reads is refused at once (the open waited for a reader for
// ever); one whose reader leaves mid-save fails the save, and the SIGPIPE of the
// write neither ends the process nor stays pending, and the mask is as it was.
TEST_F(FileWriterTest, PipesWithoutAReaderFailTheSaveAndRaiseNoSignal) {
    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    EXPECT_FALSE(WriteFileAtomically(target.c_str(), "unread", 6));

    const int reader = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        FileWriter writer(target.c_str());
        close(reader);
        const Bytes data = RandomBytes(4 * FileWriter::kLargeBufferSize, 7);
        writer.Append(data.data(), data.size());
        EXPECT_FALSE(writer.Commit());
    }
    sigset_t pending, mask;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
    EXPECT_TRUE(std::filesystem::is_fifo(target));
}

// A file the caller may write, in a folder it may not add to, is rewritten in
// place (its bytes staged elsewhere), as a hard-linked one is: same file, no
// stray entry. (It was refused, where fopen would have written it.)
TEST_F(FileWriterTest, AWritableFileInAnUnwritableFolderIsRewrittenInPlace) {
    WriteBytes(target, kEarlierFile);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(target.c_str(), kNobody, kNogroup), 0);
    }
    chmod(target.c_str(), 0644);
    chmod(folder.path().c_str(), 0555);
    const ino_t inode = Status(target).st_ino;
    const auto report = RunUnprivileged(
        [&] { return std::to_string(WriteFileAtomically(target.c_str(), "new", 3)); });
    chmod(folder.path().c_str(), 0755);
    if (!report) IMAGELIB_SKIP(NO_OTHER_USER);
    EXPECT_EQ(*report, "1");
    EXPECT_EQ(ReadBytes(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(Status(target).st_ino, inode);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.bin"});
}

TEST_F(FileWriterTest, EmptyContentMakesAnEmptyFile) {
    WriteBytes(target, kEarlierFile);
    ASSERT_TRUE(WriteFileAtomically(target.c_str(), nullptr, 0));
    EXPECT_TRUE(ReadBytes(target).empty());
}

TEST_F(FileWriterTest, AnUncommittedWriterLeavesNothing) {
    WriteBytes(target, kEarlierFile);
    {
        FileWriter writer(target.c_str());
        ASSERT_TRUE(writer.Append("new", 3));
        ASSERT_EQ(Entries(folder.path()).size(), 2u) << "the temporary file sits beside the target";
    }
    ExpectOnlyTheEarlierFile();
}

TEST_F(FileWriterTest, NamesThatCannotBeWritten) {
    WriteBytes(target, kEarlierFile);
    std::filesystem::create_directory(folder.File("folder"));
    for (const std::string& name :
         {folder.File("missing/out.bin"), std::string(), folder.File("folder"),
          folder.File("out.bin/below"), folder.File(std::string(300, 'n'))}) {
        FileWriter writer(name.c_str());
        writer.Append("abc", 3);  // some fail at once, others only at the rename
        EXPECT_FALSE(writer.Commit()) << name;
        EXPECT_TRUE(writer.Failed());
    }
    FileWriter none(nullptr);
    EXPECT_TRUE(none.Failed());
    EXPECT_FALSE(none.Commit());
    EXPECT_TRUE(std::filesystem::is_empty(folder.File("folder")));
    std::filesystem::remove(folder.File("folder"));
    ExpectOnlyTheEarlierFile();
}

// A full disk fails the write that meets it, whether that is a large append, a
// buffer flush during appends or the final flush of the commit.
TEST_F(FileWriterTest, FullDisk) {
    SAVER_TEST_MOUNT_TMPFS_OR_SKIP(folder, "64k");
    WriteBytes(target, kEarlierFile);
    const Bytes large = RandomBytes(200000, 4);
    EXPECT_FALSE(WriteFileAtomically(target.c_str(), large.data(), large.size()));
    {
        FileWriter writer(target.c_str());
        bool appended = true;
        for (int i = 0; i < 100000 && appended; ++i) appended = writer.Append(large.data() + i, 3);
        EXPECT_FALSE(appended && writer.Commit());
        EXPECT_FALSE(writer.Append("x", 1)) << "a failed writer stays failed";
    }
    {
        FileWriter writer(target.c_str());
        ASSERT_TRUE(writer.Append(large.data(), FileWriter::kBufferSize - 1));
        EXPECT_FALSE(writer.Commit());
    }
    {  // the write fails on one thread while the other makes the next piece
        FileWriter writer(target.c_str());
        auto fill = [](uint8_t* room, std::size_t size) {
            std::memset(room, 0x5A, size);
            return size;
        };
        EXPECT_FALSE(writer.AppendMade(FileWriter::kOverlapLeast, fill));
        EXPECT_FALSE(writer.Commit());
    }
    ExpectOnlyTheEarlierFile();
}

TEST_F(FileWriterTest, ReadOnlyDisk) {
    SAVER_TEST_MOUNT_TMPFS_OR_SKIP(folder, "64k");
    WriteBytes(target, kEarlierFile);
    ASSERT_TRUE(folder.RemountReadOnly());
    EXPECT_FALSE(WriteFileAtomically(target.c_str(), "new", 3));
    ExpectOnlyTheEarlierFile();
}

}  // namespace
