#pragma once
// What the readers built on codec libraries share: straight alpha from premultiplied rows, the ISO
// media file brands that tell AVIF from HEIF, and ownership of C handles.
#include <cstdint>
#include <memory>

#include "imagelib/decode/reader.h"

namespace imagelib::decode::library {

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
