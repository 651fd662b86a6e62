// Stock stb_image_write: its own deflate, default settings, its own copy.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "peers.h"

namespace bench::peers {

bool StockStbWritePng(const char* file, int width, int height, int channels, const uint8_t* rows) {
    return stbi_write_png(file, width, height, channels, rows, 0) != 0;
}

}  // namespace bench::peers
