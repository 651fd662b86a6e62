// GetImageFileInfo, GetImageMemoryInfo, GetImageFileFormat, GetImageFileHeader: a
// picture's size and format from its header, without decoding it. They leave the
// status message alone.
#include <cstring>

#include "imagelib/decode/dispatch.h"
#include "imagelib/decode/header_details.h"
#include "imagelib/decode/input_bytes.h"
#include "imagelib/imagelib.h"

namespace {

using imagelib::decode::PictureInfo;
using imagelib::decode::ReadStatus;

// Each output is optional. The constant 1 lets the callers return this call's result as their own
// success value.
int32_t Report(const PictureInfo& info, int32_t* width, int32_t* height, int32_t* channels) {
    if (width != nullptr) *width = info.width;
    if (height != nullptr) *height = info.height;
    if (channels != nullptr) *channels = info.channels;
    return 1;
}

}  // namespace

// On failure 0 is returned and the outputs are left as they were.
int32_t GetImageFileInfo(const char* fileName, int32_t* width, int32_t* height, int32_t* channels) {
    PictureInfo info;
    if (fileName == nullptr ||
        imagelib::decode::ReadFileInfo(fileName, info).status != ReadStatus::Decoded)
        return 0;
    return Report(info, width, height, channels);
}

int32_t GetImageMemoryInfo(const void* buffer, int32_t size, int32_t* width, int32_t* height,
                           int32_t* channels) {
    PictureInfo info;
    // The size is tested while still signed; a negative one would become a huge length in the cast
    // to std::size_t.
    if (buffer == nullptr || size < 1) return 0;
    const imagelib::decode::Bytes bytes(static_cast<const uint8_t*>(buffer), std::size_t(size));
    if (imagelib::decode::ReadInfo(bytes, info).status != ReadStatus::Decoded) return 0;
    return Report(info, width, height, channels);
}

const char* GetImageFileFormat(const char* fileName) {
    PictureInfo info;
    const char* format = nullptr;
    if (fileName == nullptr ||
        imagelib::decode::ReadFileInfo(fileName, info, &format).status != ReadStatus::Decoded)
        return nullptr;
    return format;
}

// The profile may lie well behind the size (a JPEG's APP2 segments): this much of
// the file is read for the details.
constexpr std::size_t kDetailBytes = std::size_t{4} << 20;

// Opens the file in three steps: the size and format without the limits, the same read again with
// the default limits, then the leading bytes for depth and profile. A picture beyond the limits is
// thus still described, with withinLimits 0. On failure *header is not touched.
int32_t GetImageFileHeader(const char* fileName, ImageFileHeader* header) {
    PictureInfo info;
    const char* format = nullptr;
    if (fileName == nullptr || header == nullptr ||
        imagelib::decode::ReadFileInfo(fileName, info, &format, imagelib::decode::Limits::Unchecked)
                .status != ReadStatus::Decoded)
        return 0;
    *header = ImageFileHeader{};
    header->format = format;
    header->width = info.width;
    header->height = info.height;
    header->channels = info.channels;
    // Only the status of this second read counts. It may overwrite info, so the sizes are copied
    // out of info beforehand.
    header->withinLimits =
        imagelib::decode::ReadFileInfo(fileName, info).status == ReadStatus::Decoded ? 1 : 0;
    imagelib::decode::FileBytes file(fileName);
    // At most 4 << 20 = 4194304 bytes are read, so a large file is not loaded whole for its
    // details.
    file.ReadUpTo(kDetailBytes);
    const imagelib::decode::HeaderDetails details =
        imagelib::decode::ReadHeaderDetails(file.View(), format);
    header->depth = details.depth;
    header->hasProfile = details.hasProfile ? 1 : 0;
    // A longer name is cut to fit. The copy stops one byte short of the array, and strncpy adds no
    // terminator to a cut name, so the final zero comes from the reset of *header above; that
    // reset must stay ahead of this line.
    std::strncpy(header->profile, details.profile.c_str(), sizeof header->profile - 1);
    return 1;
}
