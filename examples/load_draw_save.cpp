// Loads a picture, draws it onto a canvas, shows the canvas on the screen and
// saves it as a PNG file.   load_draw_save <picture> <out.png>
#include <cstdio>

#include "imagelib/imagelib.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: load_draw_save <picture> <out.png>\n");
        return 2;
    }
    ImageHeader* picture = LoadRGBAFile(argv[1]);
    if (picture == nullptr) {
        std::fprintf(stderr, "%s\n", GetLastImageMessage());  // why it failed
        return 1;
    }
    // CreateImage needs an open screen; 32 bits, so that the loaded picture fits.
    if (OpenScreen(512, 288, 32, 1, 0, 0) != 0) {
        std::fprintf(stderr, "no screen (no display?)\n");
        DestroyImage(picture);
        return 1;
    }
    ImageHeader* canvas = CreateImage(picture->width + 32, picture->height + 32, 0xFF3060A0, 32, 0);
    // Transparent mode leaves the picture's magenta pixels out.
    PutImage(canvas, 16.0f, 16.0f, picture, kWholeImage, kWholeImage, kWholeImage, kWholeImage,
             PutMode::Transparent);
    PutImage(nullptr, 0.0f, 0.0f, canvas, kWholeImage, kWholeImage, kWholeImage, kWholeImage,
             PutMode::Opaque);
    // Drawn pixels have alpha 0, so the canvas is saved without alpha.
    const bool saved = SavePNGFile(canvas, argv[2], false) != 0;
    std::printf("%s\n", GetLastImageMessage());
    WaitKey(-1);  // a key, the close button, or the end of standard input
    DestroyImage(canvas);
    DestroyImage(picture);
    CloseScreen();
    return saved ? 0 : 1;
}
