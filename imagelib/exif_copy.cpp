// GetImageFileExif: a picture file's EXIF block, for a copy to carry it over;
// SetImageSaveExif: the block the thread's saves write into AVIF and JPEG XL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imagelib/decode/exif_block.h"
#include "imagelib/decode/input_bytes.h"
#include "imagelib/encode/save_exif.h"
#include "imagelib/imagelib.h"

// Returns a malloc block that the caller frees. On null, *size is 0, unless an argument was null,
// in which case nothing is written.
uint8_t* GetImageFileExif(const char* fileName, int32_t* size, int32_t upright) {
    if (fileName == nullptr || size == nullptr) return nullptr;
    *size = 0;
    imagelib::decode::FileBytes file(fileName);
    if (!file.ReadWhole()) return nullptr;
    const imagelib::decode::Bytes block = imagelib::decode::FindExifBlock(file.View());
    // The length is reported as an int32_t, so a longer block is refused.
    if (block.empty() || block.size() > INT32_MAX) return nullptr;
    std::vector<uint8_t> copy = upright != 0 ? imagelib::decode::UprightExif(block)
                                             : std::vector<uint8_t>(block.begin(), block.end());
    // Sized from the copy, not the block, as the upright version may differ in length.
    auto* bytes = static_cast<uint8_t*>(std::malloc(copy.size()));
    if (bytes == nullptr) return nullptr;
    std::memcpy(bytes, copy.data(), copy.size());
    *size = static_cast<int32_t>(copy.size());
    return bytes;
}

// Size 0 is accepted, with or without a pointer, and stores an empty block in place of the earlier
// one.
int32_t SetImageSaveExif(const uint8_t* block, int32_t size) {
    if (size < 0 || (block == nullptr && size > 0)) return 0;
    try {
        // Copied before the thread's block is touched, so a failed allocation returns 0 and leaves
        // the earlier block in place.
        std::vector<uint8_t> copy(block, block + size);
        imagelib::encode::ThreadSaveExif() = std::move(copy);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
