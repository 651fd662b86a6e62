#pragma once
// zlib's working blocks from the library's allocator (so that the tests' failure
// hook reaches them): set as a z_stream's zalloc and zfree.
#include <zlib.h>

#include "imagelib/core/allocator.h"

namespace imagelib::decode {

inline voidpf ZlibAllocate(voidpf, uInt count, uInt size) {
    return imagelib::AllocateZeroed(count, size);
}
inline void ZlibRelease(voidpf, voidpf block) {
    imagelib::Release(block);
}

}  // namespace imagelib::decode
