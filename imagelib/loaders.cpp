// LoadRGBAFile, LoadRGBAMemory, FreeMemory.
#include "imagelib/imagelib.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "imagelib/core/allocator.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/dispatch.h"
#include "imagelib/load_target.h"
#include "imagelib/status.h"

using namespace imagelib;

ImageHeader* LoadRGBAFile(const char* fileName) {
    SetStatus(text::kLoadFileStart);
    if (fileName == nullptr) {
        SetStatus(text::kLoadFileNoName);
        return nullptr;
    }
    LoadTarget target;
    // HandOver empties the target, so its destructor releases only an image that was not returned,
    // such as one partly decoded when the reader refused.
    return Finish(decode::DecodeFileInto(fileName, target), target, text::kLoadFileOutOfMemory);
}

ImageHeader* LoadRGBAMemory(const void* buffer, int32_t size) {
    if (!StartMemoryLoad(buffer, size)) return nullptr;
    LoadTarget target;
    // StartMemoryLoad has turned away sizes below 10, so the cast to an unsigned size cannot make
    // a huge number of a negative one.
    const decode::Bytes bytes(static_cast<const uint8_t*>(buffer), static_cast<std::size_t>(size));
    return Finish(decode::DecodeInto(bytes, target), target, text::kLoadMemoryOutOfMemory);
}

void FreeMemory(void* block) {
    Release(block);
}
