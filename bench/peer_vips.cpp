// libvips' thumbnail, as people call it for a picture shown in a box: decoded with
// shrink-on-load where the format has it, reduced, and written out to memory (the
// image is lazy until then). One thread, no operation cache.
#include <vips/vips.h>

#include "peers.h"

namespace bench::peers {

bool VipsStart() {
    static const bool started = [] {
        if (VIPS_INIT("imagelib_bench") != 0) return false;
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

int64_t VipsThumbnail(const uint8_t* bytes, std::size_t size, int box) {
    if (!VipsStart()) return -1;
    VipsImage* thumbnail = nullptr;
    if (vips_thumbnail_buffer(const_cast<uint8_t*>(bytes), size, &thumbnail, box, "height", box,
                              nullptr) != 0)
        return -1;
    std::size_t length = 0;
    void* pixels = vips_image_write_to_memory(thumbnail, &length);
    const int64_t sum = pixels != nullptr ? static_cast<const uint8_t*>(pixels)[length / 2] : -1;
    g_free(pixels);
    g_object_unref(thumbnail);
    return sum;
}

}  // namespace bench::peers
