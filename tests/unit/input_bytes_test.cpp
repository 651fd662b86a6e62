// The file input: a mapped file cut while a reader reads it is refused and the
// process goes on; a SIGBUS outside the library's mappings still ends it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/core/texts.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/imagelib.h"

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

// Cuts the file to `cutTo` bytes when the reader asks for its rows, that is after
// the header was read and before the pixels are.
class CuttingTarget final : public ImageTarget {
public:
    CuttingTarget(std::string path, off_t cutTo) : path_(std::move(path)), cutTo_(cutTo) {}
    uint8_t* Rows(int32_t width, int32_t height, int32_t* pitch) override {
        if (cutTo_ >= 0 && ::truncate(path_.c_str(), cutTo_) != 0) return nullptr;
        rows_.assign(std::size_t(width) * height * 4, 0);
        *pitch = width * 4;
        return rows_.data();
    }

private:
    std::string path_;
    off_t cutTo_;
    ByteVector rows_;
};

}  // namespace

TEST(CutWhileRead, TheLoadIsRefusedAndTheProcessGoesOn) {
    const ByteVector bmp = PlainBmp(512);  // 768 KiB of rows
    struct Case {
        const char* what;
        off_t cutTo;  // -1: not cut
        ReadStatus status;
    };
    const Case cases[] = {
        {"not cut", -1, ReadStatus::Decoded},
        {"cut to its header: the pages read after it fault", 100, ReadStatus::Refused},
        {"cut to nothing", 0, ReadStatus::Refused},
        {"cut inside its last page: zeros, no fault", off_t(bmp.size()) - 10, ReadStatus::Refused},
    };
    const std::string path = WorkFile("cut.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path, bmp);
        CuttingTarget target(path, c.cutTo);
        const ReadOutcome outcome = DecodeFileInto(path.c_str(), target);
        EXPECT_EQ(outcome.status, c.status);
        if (c.status == ReadStatus::Refused) {
            EXPECT_STREQ(outcome.text, imagelib::text::kTooShort);
        }
    }
    // The guard's zero pages went with the mapping: the file loads again in full.
    WriteAll(path, bmp);
    ImageHeader* image = LoadRGBAFile(path.c_str());
    EXPECT_NE(image, nullptr) << GetLastImageMessage();
    DestroyImage(image);
    std::remove(path.c_str());
}

// The handler the library installs passes on what is not its own: the process
// ends with SIGBUS, or through the handler it had before (the sanitizers' exit
// with a status of their own: 1, 66).
TEST(CutWhileReadDeathTest, ASigbusOutsideTheLibraryStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static constexpr int kNotCut = 3;
    const std::string path = WorkFile("foreign.bin");
    WriteAll(path, ByteVector(1 << 16, 1));
    const auto touchCutMapping = [&path] {
        // A load first, so that the library's handler is in place.
        DestroyImage(LoadRGBAFile(path.c_str()));
        const int fd = ::open(path.c_str(), O_RDWR);
        auto* bytes =
            static_cast<volatile uint8_t*>(::mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd, 0));
        if (::ftruncate(fd, 0) != 0) std::_Exit(kNotCut);
        const uint8_t value = bytes[1 << 15];
        std::_Exit(value * 0);  // went on: the fault was swallowed
    };
    const auto endedByTheFault = [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
               (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kNotCut);
    };
    EXPECT_EXIT(touchCutMapping(), endedByTheFault, "");
    std::remove(path.c_str());
}
