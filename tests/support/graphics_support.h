#pragma once
// Helpers of the graphics facility's tests: a screen opened for one test, and
// pixel access to image buffers and the framebuffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagelib/core/byte_order.h"
#include "platform/graphics.h"
#include "support/image.h"

namespace graphics_test {

// Sets an environment variable unless it is set already.
inline bool SetIfUnset(const char* name, const char* value) {
#if defined(_WIN32)
    return std::getenv(name) != nullptr || _putenv_s(name, value) == 0;
#else
    return setenv(name, value, 0) == 0;
#endif
}

// Run by hand (not under CTest), the tests still draw without a window.
inline const bool kDummyDriver = SetIfUnset("SDL_VIDEODRIVER", "dummy");

// Opens a screen for the scope; the test fails at once when it does not open.
class ScopedScreen {
public:
    ScopedScreen(int32_t width, int32_t height, int32_t depth) {
        result_ = OpenScreen(width, height, depth, 1, 0, 0);
        EXPECT_EQ(result_, 0) << width << " x " << height << " x " << depth;
    }
    ~ScopedScreen() { CloseScreen(); }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;
    bool Opened() const { return result_ == 0; }

private:
    int32_t result_;
};

using test_support::ImageDeleter;

inline uint8_t* PixelAddress(ImageHeader* image, int32_t x, int32_t y) {
    return reinterpret_cast<uint8_t*>(image) + 32 + int64_t{y} * image->pitch +
           int64_t{x} * image->bpp;
}

// A pixel's value: 4 bytes blue, green, red, alpha as 0xAARRGGBB (little-endian),
// 2 bytes as the native 5-6-5 word, 1 byte as it is.
inline uint32_t PixelValue(const uint8_t* at, int32_t bpp) {
    if (bpp == 4) return imagelib::LoadLe32(at);
    if (bpp == 1) return at[0];
    uint16_t word;
    std::memcpy(&word, at, 2);
    return word;
}
inline void PutPixelValue(uint8_t* at, int32_t bpp, uint32_t value) {
    if (bpp == 4) return imagelib::StoreLe32(at, value);
    if (bpp == 1) return void(at[0] = uint8_t(value));
    const auto word = uint16_t(value);
    std::memcpy(at, &word, 2);
}

inline uint32_t GetPixel(ImageHeader* image, int32_t x, int32_t y) {
    return PixelValue(PixelAddress(image, x, y), image->bpp);
}

inline void SetPixel(ImageHeader* image, int32_t x, int32_t y, uint32_t value) {
    PutPixelValue(PixelAddress(image, x, y), image->bpp, value);
}

// The framebuffer of a width × height screen of bpp bytes, one value a pixel.
inline std::vector<uint32_t> ScreenPixels(int32_t width, int32_t height, int32_t bpp) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * bpp);
    EXPECT_EQ(ReadScreen(bytes.data(), width * bpp), 0);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = PixelValue(bytes.data() + i * bpp, bpp);
    return pixels;
}

inline int32_t PutWhole(ImageHeader* target, float x, float y, const ImageHeader* image,
                        PutMode mode) {
    return PutImage(target, x, y, image, kWholeImage, kWholeImage, kWholeImage, kWholeImage, mode);
}

}  // namespace graphics_test
