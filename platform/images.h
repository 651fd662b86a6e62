#pragma once
// The facility's image buffers for the library's own calls.
#include <cstdint>

#include "imagelib/image_buffer.h"

namespace platform {

// CreateImage(width, height, 0, depth, 0) for a caller that writes every pixel of
// every row itself: the rows are left as they come, only the spare bytes at their
// ends are cleared, as CreateImage's fill with colour 0 leaves them.
ImageHeader* CreateImageToOverwrite(int32_t width, int32_t height, int32_t depth);

}  // namespace platform
