// The file input: a file cut or rewritten while a reader reads it leaves the
// load's bytes as they were read, the library leaves the process's signals alone,
// and a stream (a FIFO, a device) is read no further than its picture can need.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/core/texts.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/imagelib.h"
#include "support/byte_builder.h"

namespace {

using namespace imagelib::decode;
using ByteVector = std::vector<uint8_t>;

std::string WorkFile(const std::string& name) {
    return std::string(IMAGELIB_TEST_WORKDIR) + "/input_" + name;
}

void Put32(ByteVector& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// An uncompressed 24-bit BMP of side × side pixels: pages of pixel rows after the
// header, read only after the reader has asked for its rows.
ByteVector PlainBmp(int32_t side) {
    const uint32_t rowBytes = uint32_t(side) * 3;  // a multiple of 4 for even sides
    ByteVector bytes(54 + std::size_t(rowBytes) * side);
    bytes[0] = 'B', bytes[1] = 'M';
    Put32(bytes, 2, uint32_t(bytes.size()));
    Put32(bytes, 10, 54);
    Put32(bytes, 14, 40);
    Put32(bytes, 18, uint32_t(side));
    Put32(bytes, 22, uint32_t(side));
    bytes[26] = 1, bytes[28] = 24;
    for (std::size_t i = 54; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    return bytes;
}

void WriteAll(const std::string& path, const ByteVector& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Changes the file when the reader asks for its rows, that is after the header
// was read and before the pixels are.
class ChangingTarget final : public ImageTarget {
public:
    ChangingTarget(std::string path, std::function<void(const std::string&)> change)
        : path_(std::move(path)), change_(std::move(change)) {}
    uint8_t* RowsWithRoom(int32_t width, int32_t height, int32_t* pitch, std::size_t,
                          std::size_t*) override {
        change_(path_);
        rows_.assign(std::size_t(width) * height * 4, 0);
        *pitch = width * 4;
        return rows_.data();
    }
    ByteVector rows_;

private:
    std::string path_;
    std::function<void(const std::string&)> change_;
};

void Overwrite(const std::string& path, off_t at, const ByteVector& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
    ::close(fd);
}

}  // namespace

// Each change, made by another writer between the header and the pixels, is
// unseen by the load: it decodes the file as it was when the load began. (A
// mapped file showed a cut as zeros or a fault, and a rewrite as new pixels.)
TEST(ChangedWhileRead, TheLoadDecodesTheBytesItRead) {
    const ByteVector bmp = PlainBmp(512);  // 768 KiB of rows
    const std::string path = WorkFile("changed.bmp");
    WriteAll(path, bmp);
    ChangingTarget reference(path, [](const std::string&) {});
    ASSERT_EQ(DecodeFileInto(path.c_str(), reference).status, ReadStatus::Decoded);
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
    } kCases[] = {
        {"cut to its header",
         [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 100), 0); }},
        {"cut to nothing", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }},
        {"pixels rewritten",
         [](const std::string& p) { Overwrite(p, 4096, ByteVector(1 << 16, 0xAB)); }},
        {"header rewritten to a taller picture",
         [](const std::string& p) {
             Overwrite(p, 22, {0x00, 0x04, 0x00, 0x00});
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteAll(path, bmp);
        ChangingTarget target(path, c.change);
        ASSERT_EQ(DecodeFileInto(path.c_str(), target).status, ReadStatus::Decoded);
        EXPECT_EQ(target.rows_, reference.rows_);
    }
    std::remove(path.c_str());
}

// A PNG of two IDAT chunks whose first is rewritten, once the reader has sized
// its copy of the data, to claim the whole file: the load keeps the lengths it
// walked. (Mapped, the copy took the new length and wrote past its block.)
TEST(ChangedWhileRead, APngsChunkLengthsStayAsWalked) {
    using namespace test_support;
    ByteVector raw;
    for (int y = 0; y < 64; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 64 * 4; ++x) raw.push_back(uint8_t(x ^ y));
    }
    const ByteVector zlib = StoredZlib(raw);
    ByteVector png = {137, 80, 78, 71, 13, 10, 26, 10}, ihdr;
    PutBe32(ihdr, 64), PutBe32(ihdr, 64);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutPngChunk(png, "IHDR", ihdr);
    const std::size_t firstData = png.size();
    PutPngChunk(png, "IDAT", ByteVector(zlib.begin(), zlib.begin() + 100));
    PutPngChunk(png, "IDAT", ByteVector(zlib.begin() + 100, zlib.end()));
    PutPngChunk(png, "IEND", {});
    const std::string path = WorkFile("rewritten.png");
    WriteAll(path, png);
    ChangingTarget reference(path, [](const std::string&) {});
    ASSERT_EQ(DecodeFileInto(path.c_str(), reference).status, ReadStatus::Decoded);
    ChangingTarget target(path, [firstData](const std::string& p) {
        Overwrite(p, off_t(firstData), {0x00, 0x00, 0x7F, 0xF0});
    });
    ASSERT_EQ(DecodeFileInto(path.c_str(), target).status, ReadStatus::Decoded);
    EXPECT_EQ(target.rows_, reference.rows_);
    std::remove(path.c_str());
}

// No load installs a handler for any signal: the host program's stay its own.
TEST(ChangedWhileRead, NoSignalHandlerIsInstalled) {
    const std::string path = WorkFile("signals.bmp");
    WriteAll(path, PlainBmp(64));
    struct sigaction before[NSIG] = {};
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, nullptr, &before[signal]);
    for (int round = 0; round < 2; ++round) {
        DestroyImage(LoadRGBAFile(path.c_str()));
        DestroyAnimation(LoadRGBAAnimationFile(path.c_str()));
        int32_t width = 0;
        EXPECT_EQ(GetImageFileInfo(path.c_str(), &width, nullptr, nullptr), 1);
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction after = {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[signal].sa_handler) << "signal " << signal;
    }
    std::remove(path.c_str());
}

// A device without end gives no reader its signature: the load stops after the
// first block. (It read on to the 2 GiB input limit.)
TEST(Streams, AnEndlessDeviceIsReadOnlyAsFarAsItsHeader) {
    FileBytes zeros("/dev/zero");
    const ReadOutcome read = ReadForDecode(zeros, false);
    EXPECT_EQ(read.status, ReadStatus::Refused);
    EXPECT_LE(zeros.View().size(), std::size_t{16} << 20);
    int32_t width = 0;
    EXPECT_EQ(GetImageFileInfo("/dev/zero", &width, nullptr, nullptr), 0);
}

// A FIFO whose writer sends a PNG header and then never ends: the size query
// takes the header and closes, having had no more than its first block; a load
// stops at the most bytes a picture of the header's size can take.
TEST(Streams, AnEndlessFifoIsReadOnlyAsFarAsItsPictureCanNeed) {
    const std::string fifo = WorkFile("endless.fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::signal(SIGPIPE, SIG_IGN);  // the writer learns of the closed end from EPIPE
    test_support::ByteVector header = {137, 80, 78, 71, 13, 10, 26, 10};
    test_support::ByteVector ihdr;
    test_support::PutBe32(ihdr, 100), test_support::PutBe32(ihdr, 100);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    test_support::PutPngChunk(header, "IHDR", ihdr);
    for (const bool load : {false, true}) {
        std::size_t written = 0;
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            ssize_t put = ::write(fd, header.data(), header.size());
            const ByteVector block(4096, 0);
            while (put > 0) {
                written += std::size_t(put);
                put = ::write(fd, block.data(), block.size());
            }
            ::close(fd);
        });
        // The writer ends once the reading end is closed (EPIPE): joined before its
        // count is read.
        int32_t width = 0;
        int32_t queried = 0;
        if (load) {
            DestroyImage(LoadRGBAFile(fifo.c_str()));
        } else {
            queried = GetImageFileInfo(fifo.c_str(), &width, nullptr, nullptr);
        }
        writer.join();
        if (load) {
            EXPECT_LE(written, std::size_t{17} << 20) << "load";
        } else {
            EXPECT_EQ(queried, 1);
            EXPECT_EQ(width, 100);
            EXPECT_LE(written, std::size_t{256} << 10) << "query";
        }
    }
    ::signal(SIGPIPE, SIG_DFL);
    std::remove(fifo.c_str());
}
