#pragma once
// Multi-byte values in a stated byte order, whatever the machine's. Every file
// format fixes its own order; the image buffer's 32-bit pixels are blue, green,
// red, alpha in memory, which is a little-endian 0xAARRGGBB word. The compilers
// turn these byte walks into one load or store (with a byte swap where needed).
#include <bit>
#include <cstdint>

namespace imagelib {

inline constexpr bool kLittleEndianMachine = std::endian::native == std::endian::little;

inline uint16_t LoadLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadBe16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline void StoreBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// The native word that lies in memory as the little-endian `value`: for masks and
// constants compared with 32-bit pixels loaded as native words (a pixel 0xAARRGGBB
// is the native word NativeWordOfLe32(0xAARRGGBB) on either order).
constexpr uint32_t NativeWordOfLe32(uint32_t value) {
    if constexpr (kLittleEndianMachine) return value;
    return (value >> 24) | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | (value << 24);
}

}  // namespace imagelib
