// The codes grow from minCodeSize + 1 bits to 12; a full table is cleared. The
// strings are found through a hash of (prefix code, index), open addressing.
#include "imagelib/encode/gif_lzw_writer.h"

#include <cstring>

namespace imagelib::encode {
namespace {

constexpr int kMaxCodes = 4096;
constexpr uint32_t kSlots = 8192;  // a power of two, twice the codes

class CodePacker {
public:
    explicit CodePacker(ByteOutput& out) : out_(out) {}
    void Put(int code, int size) {
        bits_ |= uint32_t(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            block_[length_++] = uint8_t(bits_);
            bits_ >>= 8;
            count_ -= 8;
            if (length_ == 255) Flush();
        }
    }
    void Finish() {
        if (count_ > 0) block_[length_++] = uint8_t(bits_);
        if (length_ == 255) Flush();
        Flush();
        out_.Put(0);
    }

private:
    void Flush() {
        if (length_ == 0) return;
        out_.Put(uint8_t(length_));
        out_.Put(block_, length_);
        length_ = 0;
    }

    ByteOutput& out_;
    uint32_t bits_ = 0;
    int count_ = 0;
    uint8_t block_[256];
    int length_ = 0;
};

}  // namespace

void WriteGifLzw(ByteOutput& out, const uint8_t* indices, std::size_t count, int minCodeSize) {
    out.Put(uint8_t(minCodeSize));
    CodePacker packer(out);
    const int clear = 1 << minCodeSize;
    uint32_t keys[kSlots];  // prefix << 8 | index, + 1 (0: empty)
    uint16_t codes[kSlots];
    std::memset(keys, 0, sizeof keys);
    int size = minCodeSize + 1, next = clear + 2;
    packer.Put(clear, size);
    if (count > 0) {
        int prefix = indices[0];
        for (std::size_t i = 1; i < count; ++i) {
            const uint32_t key = (uint32_t(prefix) << 8 | indices[i]) + 1;
            uint32_t slot = (key * 2654435761u) >> 19;
            while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
            if (keys[slot] == key) {
                prefix = codes[slot];
                continue;
            }
            packer.Put(prefix, size);
            if (next < kMaxCodes) {
                keys[slot] = key;
                codes[slot] = uint16_t(next++);
                if (next - 1 == (1 << size) && size < 12) ++size;
            } else {
                packer.Put(clear, size);
                std::memset(keys, 0, sizeof keys);
                size = minCodeSize + 1;
                next = clear + 2;
            }
            prefix = indices[i];
        }
        packer.Put(prefix, size);
        // The decoder adds one more string on that last code, and may widen.
        if (next < kMaxCodes && next == (1 << size) && size < 12 && count > 1) ++size;
    }
    packer.Put(clear + 1, size);
    packer.Finish();
}

}  // namespace imagelib::encode
