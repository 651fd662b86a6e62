/* The library from C: loads a picture, draws it onto a canvas with its magenta
   pixels left out and saves the canvas as a TGA file.   c_program <picture> <out.tga> */
#include <stdio.h>

#include "imagelib/imagelib.h"

int main(int argc, char** argv) {
    ImageHeader* picture;
    ImageHeader* canvas;
    int32_t width = 0, height = 0, bpp = 0, pitch = 0;
    bool saved;
    if (argc != 3) {
        fprintf(stderr, "usage: c_program <picture> <out.tga>\n");
        return 2;
    }
    picture = LoadRGBAFile(argv[1]);
    if (picture == NULL) {
        fprintf(stderr, "%s\n", GetLastImageMessage()); /* why it failed */
        return 1;
    }
    GetImageInfo(picture, &width, &height, &bpp, &pitch, NULL, NULL);
    printf("%d x %d, %d bytes per pixel, pitch %d\n", width, height, bpp, pitch);
    /* CreateImage needs an open screen. */
    if (OpenScreen(512, 288, 32, 1, 0, 0) != 0) {
        fprintf(stderr, "no screen (no display?)\n");
        DestroyImage(picture);
        return 1;
    }
    canvas = CreateImage(width + 32, height + 32, 0xFF3060A0u, 32, 0);
    /* In C the modes are plain enumerators: Transparent, Opaque. */
    PutImage(canvas, 16.0f, 16.0f, picture, kWholeImage, kWholeImage, kWholeImage, kWholeImage,
             Transparent);
    saved = SaveTGAFile(canvas, argv[2], false);
    printf("%s\n", saved ? "saved" : "not saved");
    DestroyImage(canvas);
    DestroyImage(picture);
    CloseScreen();
    return saved ? 0 : 1;
}
