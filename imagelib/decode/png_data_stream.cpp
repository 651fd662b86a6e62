#include "imagelib/decode/png_data_stream.h"

#include <cstring>

#include "imagelib/decode/zlib_memory.h"

namespace imagelib::decode {
namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

PngDataStream::~PngDataStream() {
    if (open_) inflateEnd(&stream_);
}

bool PngDataStream::Open() {
    stream_.zalloc = ZlibAllocate;
    stream_.zfree = ZlibRelease;
    open_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    return open_;
}

// The next IDAT chunk's data as zlib's input; false at IEND or the end of the file.
// Other chunks between IDAT chunks are stepped over, as the whole decode gathers
// every IDAT chunk before IEND.
bool PngDataStream::NextChunk() {
    while (file_.size() - at_ >= 12) {
        const uint32_t length = BigEndian32(&file_[at_]);
        const uint8_t* type = &file_[at_ + 4];
        if (std::memcmp(type, "IEND", 4) == 0 || file_.size() - at_ - 12 < length) return false;
        const std::size_t data = at_ + 8;
        at_ = data + std::size_t(length) + 4;
        if (std::memcmp(type, "IDAT", 4) != 0 || length <= skip_) continue;
        stream_.next_in = const_cast<Bytef*>(&file_[data + skip_]);
        stream_.avail_in = uInt(length - skip_);
        skip_ = 0;
        return true;
    }
    return false;
}

// zlib may look at the stream's end in the call that gives the last bytes asked
// for: the bytes count, whatever it finds there.
PngDataStream::Result PngDataStream::Read(uint8_t* out, std::size_t size) {
    stream_.next_out = out;
    stream_.avail_out = uInt(size);
    while (stream_.avail_out > 0) {
        if (stream_.avail_in == 0 && !NextChunk()) return Result::Broken;
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (stream_.avail_out == 0) break;
        if (status == Z_MEM_ERROR) return Result::NoMemory;
        // Z_BUF_ERROR: no progress; only more input can bring some.
        const bool needsInput = status == Z_BUF_ERROR && stream_.avail_in == 0;
        if (status != Z_OK && !needsInput) return Result::Broken;
    }
    return Result::Read;
}

}  // namespace imagelib::decode
