#pragma once
// The decoder layer: picks the reader for a picture's bytes and hands back
// R, G, B, A pixels, or a short static failure text.
#include <cstdint>

namespace imagelib {

// The most pixels a picture may have: 2^27 (512 MiB of 32-bit pixels, e.g.
// 16384 × 8192). Larger pictures are refused before anything is allocated for them.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;

// A decoded picture: width × height pixels of 4 bytes (R, G, B, A), rows packed.
// Owns its pixels and releases them when it goes.
class DecodedPicture {
public:
    DecodedPicture() = default;
    DecodedPicture(uint8_t* pixels, int32_t width, int32_t height)
        : pixels_(pixels), width_(width), height_(height) {}
    DecodedPicture(DecodedPicture&& other) noexcept { *this = static_cast<DecodedPicture&&>(other); }
    DecodedPicture& operator=(DecodedPicture&& other) noexcept;
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;
    ~DecodedPicture() { Reset(); }

    explicit operator bool() const { return pixels_ != nullptr; }
    const uint8_t* Pixels() const { return pixels_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void Reset();

private:
    uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Decode a named file / a block of bytes. An empty result means failure, with
// the reason in DecoderFailureText().
DecodedPicture DecodeFile(const char* fileName);
DecodedPicture DecodeMemory(const uint8_t* bytes, int32_t size);

// The text of the last decoder failure (static lifetime), or null when none
// has been recorded since the process started.
const char* DecoderFailureText();

}  // namespace imagelib
