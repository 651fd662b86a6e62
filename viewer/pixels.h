#pragma once
// The viewer's pictures in memory: 4-byte pixels B, G, R, A, as the library's
// 32-bit image buffers hold them.
#include <cstdint>
#include <vector>

namespace viewer {

// Borrowed rows: `pitch` bytes apart, width × 4 bytes used in each.
struct PixelView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;

    const uint8_t* Row(int32_t y) const { return pixels + int64_t{y} * pitch; }
};

// Owned rows, packed (width × 4 bytes apart).
struct PixelBlock {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;

    PixelView View() const { return {bytes.data(), width, height, width * 4}; }
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

}  // namespace viewer
