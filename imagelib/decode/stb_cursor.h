#pragma once
// A picture's bytes read forward as stb_image reads them: past the end every byte
// is 0. For the row decoders that must give stb's pixels for the same bytes.
#include <algorithm>
#include <cstddef>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

class StbCursor {
public:
    explicit StbCursor(Bytes bytes) : bytes_(bytes) {}
    int Get() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    // Little-endian, as TGA stores its 16-bit fields.
    int Get16() {
        const int low = Get();
        return low | Get() << 8;
    }
    void Skip(std::size_t count) { at_ = std::min(bytes_.size(), at_ + count); }
    bool AtEnd() const { return at_ >= bytes_.size(); }
    std::size_t At() const { return at_; }
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

}  // namespace imagelib::decode
