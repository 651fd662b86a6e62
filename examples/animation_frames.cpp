// Loads every frame of an animated GIF, WebP or APNG (any other picture is one
// frame) and tells how long the animation plays.
//   animation_frames <animation>
#include <cstdio>

#include "imagelib/imagelib.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: animation_frames <animation>\n");
        return 2;
    }
    ImageAnimation* animation = LoadRGBAAnimationFile(argv[1]);
    if (animation == nullptr) {
        std::fprintf(stderr, "%s\n", GetLastImageMessage());
        return 1;
    }
    long total = 0;
    for (int32_t i = 0; i < animation->frameCount; ++i) total += animation->delays[i];
    const ImageHeader* first = animation->frames[0];
    std::printf("%d frames of %d x %d, %ld ms a loop, ", animation->frameCount, first->width,
                first->height, total);
    if (animation->loopCount == 0)
        std::printf("played for ever\n");
    else
        std::printf("played %d times\n", animation->loopCount);
    DestroyAnimation(animation);
    return 0;
}
