#pragma once
// A deflate coder built for speed on filtered PNG rows: its only matches are runs
// (distance 1), and each block of input gets Huffman codes made for it. On a
// photograph's filtered bytes, which repeat little beyond runs, it comes within a
// few percent of zlib's size in a small part of its time; on flat pictures the
// runs still find most of what there is.
//
// Its blocks join others into one zlib stream: Finish ends them on a byte
// boundary without a final block (as zlib's sync flush does), or with the final
// block. Runs never reach back before the first byte given.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imagelib::encode {

class RunDeflater {
public:
    // The most bytes that `size` bytes of input, given in any number of Add calls
    // and ended by Finish, can take.
    static std::size_t Bound(std::size_t size);

    explicit RunDeflater(uint8_t* out) : out_(out) {}

    // Codes `size` bytes (blocks of up to kBlockBytes) after those given before.
    void Add(const uint8_t* data, std::size_t size);
    // Ends the blocks on a byte boundary; `last`: with the stream's final block.
    // Returns the bytes written in all.
    std::size_t Finish(bool last);

    static constexpr std::size_t kBlockBytes = std::size_t{1} << 17;

private:
    void AddBlock(const uint8_t* data, std::size_t size);
    void Stored(const uint8_t* data, std::size_t size);
    void Put(uint32_t bits, unsigned count);
    void Flush();

    uint8_t* out_;
    std::size_t written_ = 0;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    bool started_ = false;  // a byte before the next input exists to run from
    uint8_t previous_ = 0;
};

}  // namespace imagelib::encode
