/*
 * Keeps one vector for each thread, empty at first, handed out by reference.
 */
#include "imagelib/encode/save_exif.h"

namespace imagelib::encode {

std::vector<uint8_t>& ThreadSaveExif() {
    thread_local std::vector<uint8_t> exif;
    return exif;
}

}  // namespace imagelib::encode
