// Loads a picture as a 16-bit 5-6-5 image buffer and takes its first pixel
// apart.   rgb565_picture <picture>
#include <cstdio>
#include <cstring>

#include "imagelib/imagelib.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rgb565_picture <picture>\n");
        return 2;
    }
    // LoadRGB565File makes its buffer with CreateImage, which needs a screen.
    if (OpenScreen(320, 240, 16, 1, 0, 0) != 0) {
        std::fprintf(stderr, "no screen (no display?)\n");
        return 1;
    }
    ImageHeader* picture = LoadRGB565File(argv[1]);
    if (picture == nullptr) {
        std::fprintf(stderr, "%s\n", GetLastImageMessage());
        CloseScreen();
        return 1;
    }
    int32_t width = 0, height = 0, bpp = 0, pitch = 0;
    void* pixels = nullptr;
    GetImageInfo(picture, &width, &height, &bpp, &pitch, &pixels, nullptr);
    uint16_t first = 0;
    std::memcpy(&first, pixels, sizeof first);
    std::printf("%d x %d, %d bytes per pixel, pitch %d\n", width, height, bpp, pitch);
    std::printf("first pixel 0x%04X: red %d/31, green %d/63, blue %d/31\n", first, first >> 11,
                (first >> 5) & 63, first & 31);
    DestroyImage(picture);
    CloseScreen();
    return 0;
}
