#pragma once
// A deflate coder built for speed on filtered PNG rows. Its matches are runs
// (distance 1) and, where asked for, repeats found by a hash of eight bytes: a
// drawn picture's text and icons repeat, a photograph's filtered bytes do not.
// Each block of input gets Huffman codes made for it. On a photograph's filtered
// bytes it comes within a few percent of zlib's size in a small part of its time;
// on flat pictures the runs still find most of what there is.
//
// Each block is walked once: runs and repeats go into a list of matches (with
// the literals between them counted), from which the block's codes are made and
// its bits written.
//
// Its blocks join others into one zlib stream: Finish ends them on a byte
// boundary without a final block (as zlib's sync flush does), or with the final
// block. Runs never reach back before the first byte given, repeats never before
// the first byte of their Add call.
#include <cstddef>
#include <cstdint>

namespace imagelib::encode {

class RunDeflater {
public:
    // The most bytes that `size` bytes of input, given in any number of Add calls
    // and ended by Finish, can take.
    static std::size_t Bound(std::size_t size);

    static constexpr std::size_t kBlockBytes = std::size_t{1} << 17;
    // The room a coder works in (its hash table where it looks for repeats, and
    // its list of matches), which the caller keeps for it, aligned as for
    // uint32_t: for Add calls of at most `largestAdd` bytes.
    static std::size_t ScratchBytes(std::size_t largestAdd, bool repeats);

    // `repeats`: look for repeats as well as runs.
    RunDeflater(uint8_t* out, void* scratch, bool repeats = false);

    // Codes `size` bytes (blocks of up to kBlockBytes) after those given before.
    void Add(const uint8_t* data, std::size_t size);
    // Ends the blocks on a byte boundary; `last`: with the stream's final block.
    // Returns the bytes written in all.
    std::size_t Finish(bool last);

private:
    struct Match;
    struct Counts;
    void AddBlock(const uint8_t* base, std::size_t from, std::size_t to);
    std::size_t FindMatches(const uint8_t* base, std::size_t from, std::size_t to, Counts& counts);
    void Stored(const uint8_t* data, std::size_t size);

    // The bits written so far, least significant first; held in a local copy
    // while a block is written, so that the compiler keeps it in registers.
    struct Bits {
        uint8_t* out;
        std::size_t written = 0;
        uint64_t pending = 0;
        unsigned count = 0;
        void Put(uint64_t bits, unsigned n);  // n at most 56; writes 8 bytes at `written`
        void Flush();                         // to the next byte boundary, the unused bits zero
    };

    Bits bits_;
    Match* matches_;
    uint32_t* hash_;
    bool repeats_;
    bool started_ = false;  // a byte before the next input exists to run from
    uint8_t previous_ = 0;
};

}  // namespace imagelib::encode
