#pragma once
// The EXIF block (a TIFF structure) the calling thread's saves put into AVIF and
// JPEG XL files (SetImageSaveExif); empty for none. Those two encoders write it
// themselves; the other formats are left alone.
#include <cstdint>
#include <vector>

namespace imagelib::encode {

std::vector<uint8_t>& ThreadSaveExif();

}  // namespace imagelib::encode
