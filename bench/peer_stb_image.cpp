// stb_image as a user compiles it: its own copy, on the C library's heap.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "peers.h"

namespace bench::peers {

int64_t StbLoad(const uint8_t* bytes, std::size_t size) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4);
    if (pixels == nullptr) return -1;
    stbi_image_free(pixels);
    return int64_t{width} * height;
}

uint8_t* StbDecodeRGBA(const uint8_t* bytes, std::size_t size, int* width, int* height) {
    int channels = 0;
    return stbi_load_from_memory(bytes, int(size), width, height, &channels, 4);
}

void StbFree(void* pixels) {
    stbi_image_free(pixels);
}

}  // namespace bench::peers
