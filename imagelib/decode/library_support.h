#pragma once
// What the readers built on codec libraries share: the size check made before a
// library is asked to allocate, straight alpha from premultiplied rows, the ISO
// media file brands that tell AVIF from HEIF, and ownership of C handles.
#include <cstdint>
#include <memory>

#include "imagelib/decode/reader.h"

namespace imagelib::decode::library {

// True when a picture of this size is within the picture limits (the target's
// Rows checks them too; this lets a reader refuse before the library allocates).
bool WithinPictureLimits(int64_t width, int64_t height);

// B, G, R, A rows whose colours are multiplied by their alpha back to straight
// colours (the image buffers' form).
void UnpremultiplyRows(uint8_t* rows, int32_t pitch, int32_t width, int32_t height);

// The family an ISO media file's leading `ftyp` box names: its major brand, else
// the first compatible brand of either family.
enum class IsoFamily { Unknown, Avif, Heif };
IsoFamily SniffIsoFamily(Bytes head);

// A unique_ptr that gives its object back through the library's own function.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace imagelib::decode::library
