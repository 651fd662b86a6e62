// GIF's variable-length LZW: codes of 3 to 12 bits, least significant bit first,
// in sub-blocks of up to 255 bytes.
#include "imagelib/decode/gif_lzw.h"

#include <algorithm>
#include <cstring>

#include "imagelib/decode/gif_blocks.h"

namespace imagelib::decode::gif {
namespace {

constexpr int kMaxCodes = 4096;

// The bits of the data's sub-blocks, read ahead a few bytes at a time.
class SubBlockBits {
public:
    SubBlockBits(Bytes file, std::size_t at) : file_(file), at_(at) {}

    // The next code of `size` bits; false when the data has no more.
    bool Next(int size, int& code) {
        if (count_ < size) Fill();
        if (count_ < size) return false;
        code = int(bits_ & ((1u << size) - 1));
        bits_ >>= size;
        count_ -= size;
        return true;
    }

    // Past the rest of the data, up to its terminator.
    std::size_t Finish() {
        if (terminated_) return at_;
        at_ += std::min(left_, file_.size() - at_);
        SkipSubBlocks(file_, at_);
        return at_;
    }

private:
    void Fill() {
        while (count_ <= 56) {
            if (left_ == 0) {
                if (terminated_ || at_ >= file_.size()) return;
                left_ = file_[at_++];
                if (left_ == 0) {
                    terminated_ = true;
                    return;
                }
            }
            if (at_ >= file_.size()) return;
            bits_ |= uint64_t(file_[at_++]) << count_;
            count_ += 8;
            --left_;
        }
    }

    Bytes file_;
    std::size_t at_;
    std::size_t left_ = 0;  // bytes left in the current sub-block
    uint64_t bits_ = 0;
    int count_ = 0;
    bool terminated_ = false;
};

// Rows filled from the decoded strings.
class RowFiller {
public:
    RowFiller(int32_t width, int32_t height, uint8_t* row, RowSink& sink)
        : width_(width), height_(height), row_(row), sink_(sink) {}

    bool Full() const { return index_ == height_; }

    // The string of `code`, written backwards from its last index.
    void Put(LzwTable& table, int code) {
        const int length = table.length[code];
        if (width_ - column_ >= length) {
            WriteBackwards(table, code, row_ + column_ + length - 1, length);
            Advance(length);
            return;
        }
        uint8_t* string = table.string;
        WriteBackwards(table, code, string + length - 1, length);
        for (int done = 0; done < length && !Full();) {
            const int part = std::min(length - done, width_ - column_);
            std::memcpy(row_ + column_, string + done, std::size_t(part));
            done += part;
            Advance(part);
        }
    }

    void End() {
        if (!Full() && column_ > 0) sink_.Row(index_, row_, column_);
    }

private:
    static void WriteBackwards(const LzwTable& table, int code, uint8_t* last, int length) {
        for (int i = 0; i < length; ++i) {
            *last-- = table.suffix[code];
            code = table.prefix[code];
        }
    }

    void Advance(int count) {
        column_ += count;
        if (column_ < width_) return;
        sink_.Row(index_++, row_, width_);
        column_ = 0;
    }

    int32_t width_, height_;
    uint8_t* row_;
    RowSink& sink_;
    int32_t index_ = 0, column_ = 0;
};

}  // namespace

void DecodeLzw(Bytes file, std::size_t& at, int minCodeSize, int32_t width, int32_t height,
               uint8_t* row, LzwTable& table, RowSink& sink) {
    SubBlockBits bits(file, at);
    RowFiller rows(width, height, row, sink);
    if (width > 0 && height > 0) {
        const int clear = 1 << minCodeSize;
        for (int i = 0; i < clear; ++i) {
            table.suffix[i] = table.first[i] = uint8_t(i);
            table.length[i] = 1;
        }
        int size = minCodeSize + 1, next = clear + 2, previous = -1, code = 0;
        while (!rows.Full() && bits.Next(size, code)) {
            if (code == clear) {
                size = minCodeSize + 1;
                next = clear + 2;
                previous = -1;
                continue;
            }
            if (code == clear + 1) break;
            if (previous < 0) {
                if (code > clear) break;  // no string yet for anything but an index
            } else if (code < next || (code == next && next < kMaxCodes)) {
                if (next < kMaxCodes) {
                    const int last = code < next ? code : previous;
                    table.prefix[next] = uint16_t(previous);
                    table.suffix[next] = table.first[last];
                    table.first[next] = table.first[previous];
                    table.length[next] = uint16_t(table.length[previous] + 1);
                    ++next;
                }
            } else {
                break;  // beyond the table
            }
            rows.Put(table, code);
            previous = code;
            if (next == (1 << size) && size < 12) ++size;
        }
    }
    rows.End();
    at = bits.Finish();
}

}  // namespace imagelib::decode::gif
