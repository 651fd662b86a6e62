// Reads a picture's size from its header, loads it and saves it in the format the
// output name's extension names (PNG, TGA, BMP, JPEG, QOI, WebP, AVIF, JPEG XL).
//   convert_picture <picture> <out.webp> [quality 1-100]
#include <cstdio>
#include <cstdlib>

#include "imagelib/imagelib.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: convert_picture <picture> <out> [quality]\n");
        return 2;
    }
    int32_t width = 0, height = 0, channels = 0;
    if (GetImageFileInfo(argv[1], &width, &height, &channels) == 0) {
        std::fprintf(stderr, "%s: not a picture this library reads\n", argv[1]);
        return 1;
    }
    std::printf("%s, %d x %d, %d channels\n", GetImageFileFormat(argv[1]), width, height, channels);
    ImageHeader* picture = LoadRGBAFile(argv[1]);
    if (picture == nullptr) {
        std::fprintf(stderr, "%s\n", GetLastImageMessage());
        return 1;
    }
    const int32_t quality = argc == 4 ? std::atoi(argv[3]) : 0;  // 0: the format's default
    const bool withAlpha = channels == 2 || channels == 4;
    const bool saved = SaveImageFile(picture, argv[2], quality, withAlpha) != 0;
    std::printf("%s\n", saved ? "saved" : GetLastImageMessage());
    DestroyImage(picture);
    return saved ? 0 : 1;
}
