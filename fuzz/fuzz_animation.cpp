// LoadRGBAAnimationMemory and GetImageMemoryInfo on any bytes. Every frame of a
// returned animation must be a well-formed image buffer of one size, every row
// readable, the frames within the picture limit together; a refusal must leave a
// text. A picture whose size query answers decodes, if at all, at that size.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "imagelib/core/image_block.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/imagelib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    int32_t width = 0, height = 0, channels = 0;
    const bool known = GetImageMemoryInfo(data, int32_t(size), &width, &height, &channels) == 1;
    if (known) fuzz::Require(channels >= 1 && channels <= 4, "channels 1 to 4");
    ImageAnimation* animation = LoadRGBAAnimationMemory(data, static_cast<int32_t>(size));
    const char* message = GetLastImageMessage();
    fuzz::Require(message != nullptr && message[0] != '\0', "a load ends with a text");
    if (animation == nullptr) return 0;
    fuzz::Require(std::strcmp(message, "LoadRGBAAnimationMemory() initialized") == 0,
                  "a success keeps the initial text");
    fuzz::Require(animation->frameCount >= 1, "at least one frame");
    int64_t pixels = 0;
    for (int32_t i = 0; i < animation->frameCount; ++i) {
        const ImageHeader* frame = animation->frames[i];
        fuzz::Require(frame->hdr == 7 && frame->bpp == 4, "header mark and bpp");
        fuzz::Require(frame->width == animation->frames[0]->width &&
                          frame->height == animation->frames[0]->height,
                      "every frame of the canvas size");
        fuzz::Require(animation->delays[i] >= 0, "delays not negative");
        pixels += int64_t{frame->width} * frame->height;
        fuzz::ReadRows(imagelib::ImagePixels(frame), int64_t{frame->width} * 4, frame->height,
                       frame->pitch);
    }
    fuzz::Require(pixels <= imagelib::decode::kMaxPicturePixels, "frames within the limit");
    if (known && animation->frameCount == 1)
        fuzz::Require(
            animation->frames[0]->width == width && animation->frames[0]->height == height,
            "a still picture decodes at the size its header gives");
    DestroyAnimation(animation);
    return 0;
}
