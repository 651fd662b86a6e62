#pragma once
// The decoder layer: picks the reader for a picture's bytes and hands back
// R, G, B, A pixels, or puts them as B, G, R, A into rows the caller makes; or a
// short static failure text.
#include <cstdint>

namespace imagelib {

// The most pixels a picture may have: 2^27 (512 MiB of 32-bit pixels, e.g.
// 16384 × 8192). Larger pictures are refused before anything is allocated for them.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;

// The texts of the limits every reader keeps.
constexpr const char* kTooLargeText = "Image too large to decode";
constexpr const char* kTooShortText = "Corrupt image: file too short for its size";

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
    // Gives up the pixels' block to the caller, who releases it from then on.
    uint8_t* HandOver();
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

enum class DecodeOutcome {
    Decoded,       // the target's rows hold the picture as B, G, R, A
    Failed,        // refused: DecoderFailureText() says why
    TargetFailed,  // the target gave no rows
    NotMine,       // a reader's answer: another reader is to try
};

// Where a picture goes when it is decoded into the caller's rows: the caller
// makes them once a reader knows the picture's size.
class ImageTarget {
public:
    // Rows for width × height pixels of 4 bytes, *pitch bytes apart; null when
    // they cannot be had.
    virtual uint8_t* Rows(int32_t width, int32_t height, int32_t* pitch) = 0;
    // Or takes over a decoded picture's own block for its rows, turning R, G, B, A
    // to B, G, R, A: Decoded; TargetFailed when that fails (the picture is then
    // gone); NotMine, the picture untouched, when the target has no use for it.
    virtual DecodeOutcome Adopt(DecodedPicture& picture);

protected:
    ~ImageTarget() = default;
};

// The same pictures as DecodeFile / DecodeMemory (the same readers' choice, results
// and texts), but into the target: a JPEG is decoded straight into its rows, any
// other picture is decoded and then offered to the target's Adopt, or else copied
// into its rows with red and blue exchanged.
DecodeOutcome DecodeFileInto(const char* fileName, ImageTarget& target);
DecodeOutcome DecodeMemoryInto(const uint8_t* bytes, int32_t size, ImageTarget& target);

// The text of the last decoder failure (static lifetime), or null when none
// has been recorded since the process started.
const char* DecoderFailureText();

}  // namespace imagelib
