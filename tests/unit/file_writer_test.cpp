#include "imagelib/core/file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/saver_test_support.h"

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

mode_t Permissions(const std::string& path) {
    struct stat info{};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class FileWriterTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::string target = folder.File("out.bin");
    std::size_t descriptorsBefore = OpenDescriptors();

    void TearDown() override { EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a file left open"; }
    void ExpectOnlyTheEarlierFile() {
        EXPECT_EQ(ReadBytes(target), kEarlierFile);
        EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"out.bin"});
    }
};

// Small pieces, pieces across the buffer's end and pieces larger than the buffer
// all arrive in order.
TEST_F(FileWriterTest, AppendsArriveInOrder) {
    const Bytes data = RandomBytes(5 * FileWriter::kBufferSize + 123, 2);
    const std::size_t pieces[] = {1, 7, FileWriter::kBufferSize - 3, 10,
                                  2 * FileWriter::kBufferSize + 5, 0, 4096};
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

TEST_F(FileWriterTest, NewFilesHonourTheUmask) {
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
        WriteBytes(target, kEarlierFile);
        chmod(target.c_str(), 0751);
        const mode_t previous = umask(mask);
        const bool written = WriteFileAtomically(target.c_str(), "x", 1);
        umask(previous);
        ASSERT_TRUE(written);
        EXPECT_EQ(Permissions(target), 0666 & ~mask) << std::oct << mask;
    }
    EXPECT_EQ(ReadBytes(target), Bytes{'x'});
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
    for (const std::string& name : {folder.File("missing/out.bin"), std::string(),
                                    folder.File("folder"), folder.File("out.bin/below"),
                                    folder.File(std::string(300, 'n'))}) {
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
