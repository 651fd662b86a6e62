#pragma once
// Shared pieces of the saver and file writer tests: image buffers, a scratch folder
// (on Linux optionally a small tmpfs, to make a disk full or read-only), file
// contents, and the files kept for the independent decoders (independent_check.h).
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mount.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"
#include "support/files.h"
#include "support/image.h"
#include "support/independent_check.h"
#include "support/skip.h"

namespace saver_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline std::string Message() {
    const char* text = GetLastImageMessage();
    return text ? text : "(null)";
}

using ImagePtr = test_support::Image;

// An image buffer whose every byte after the header (spare row bytes included)
// holds `fill`.
inline ImagePtr MakeImage(int32_t width, int32_t height, int32_t bpp, uint8_t fill = 0xEE) {
    ImagePtr image(imagelib::AllocateImageBlock(width, height, bpp));
    if (image)
        std::fill_n(imagelib::ImagePixels(image.get()), std::size_t(image->pitch) * height, fill);
    return image;
}

inline uint8_t* PixelAt(ImageHeader* image, int32_t x, int32_t y) {
    return imagelib::ImagePixels(image) + std::size_t(y) * image->pitch +
           std::size_t(x) * image->bpp;
}

inline Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

inline Bytes ReadBytes(const fs::path& path) {
    return test_support::ReadFile(path.string());
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    test_support::WriteFile(path.string(), bytes);
}

inline std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Resets the allocator's failure hook, however the test ends.
struct AllocationFailures {
    explicit AllocationFailures(long successes) { imagelib::FailAllocationsAfter(successes); }
    ~AllocationFailures() { imagelib::FailAllocationsAfter(-1); }
};

// A fresh folder for one test below the test work folder (or below `base`),
// removed afterwards.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& base = IMAGELIB_TEST_WORKDIR) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = base / (std::string(test->test_suite_name()) + "." + test->name() + "." +
                        std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        if (mounted_) Unmount();
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    // Mounts a tmpfs of `size` (e.g. "64k") on the folder; false when not permitted
    // (on Windows, always).
    bool MountTmpfs(const char* size) {
#if defined(_WIN32)
        (void)size;
#else
        const std::string options = std::string("size=") + size;
        mounted_ =
            mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
#endif
        return mounted_;
    }
    bool RemountReadOnly() {
#if defined(_WIN32)
        return false;
#else
        return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#endif
    }

private:
    void Unmount() {
#if !defined(_WIN32)
        umount2(path_.c_str(), MNT_DETACH);
#endif
    }

    fs::path path_;
    bool mounted_ = false;
};

#if !defined(_WIN32)
// Skips the calling test unless the scratch folder could become a tmpfs.
#define SAVER_TEST_MOUNT_TMPFS_OR_SKIP(folder, size)             \
    do {                                                         \
        if (geteuid() != 0) IMAGELIB_SKIP(NOT_ROOT);             \
        if (!(folder).MountTmpfs(size)) IMAGELIB_SKIP(NO_MOUNT); \
    } while (0)
#endif

}  // namespace saver_test
