#include "imagelib/decoder.h"

#include <cstdio>
#include <memory>

#include <stb_image.h>

#include "imagelib/allocator.h"

namespace imagelib {
namespace {
const char* failureText = nullptr;

constexpr const char* kTooLarge = "Image too large to decode";

DecodedPicture Fail(const char* text) {
    failureText = text;
    return {};
}

DecodedPicture FromStb(stbi_uc* pixels, int width, int height) {
    if (pixels == nullptr) return Fail(stbi_failure_reason());
    return DecodedPicture(pixels, width, height);
}

bool TooLarge(int width, int height) {
    return int64_t{width} * height > kMaxPicturePixels;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

DecodedPicture& DecodedPicture::operator=(DecodedPicture&& other) noexcept {
    if (this != &other) {
        Reset();
        pixels_ = other.pixels_;
        width_ = other.width_;
        height_ = other.height_;
        other.pixels_ = nullptr;
    }
    return *this;
}

void DecodedPicture::Reset() {
    Release(pixels_);
    pixels_ = nullptr;
}

DecodedPicture DecodeFile(const char* fileName) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "rb"));
    if (!file) return Fail("Unable to open file");
    int width = 0, height = 0, channels = 0;
    // stbi_info_from_file leaves the file where it found it.
    if (stbi_info_from_file(file.get(), &width, &height, &channels) && TooLarge(width, height))
        return Fail(kTooLarge);
    stbi_uc* pixels = stbi_load_from_file(file.get(), &width, &height, &channels, 4);
    return FromStb(pixels, width, height);
}

DecodedPicture DecodeMemory(const uint8_t* bytes, int32_t size) {
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes, size, &width, &height, &channels) && TooLarge(width, height))
        return Fail(kTooLarge);
    stbi_uc* pixels = stbi_load_from_memory(bytes, size, &width, &height, &channels, 4);
    return FromStb(pixels, width, height);
}

const char* DecoderFailureText() { return failureText; }

}  // namespace imagelib
