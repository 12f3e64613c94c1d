// Little- and big-endian loads and stores on byte buffers, shifting through unsigned values so
// that no alignment or host byte order enters.
#pragma once

#include <cstdint>

namespace rpkgpatch {

// Four-byte values are handled a byte at a time and eight-byte ones as two LE32 halves, low half
// first; no length is checked, so the caller must guarantee 4 or 8 accessible bytes at p.
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    // Widening precedes the shift: a plain byte promotes to signed int, where 0x80 << 24 would
    // reach the sign bit.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline std::uint64_t LoadLE64(const std::uint8_t* p) {
    // Shifting a 32-bit value by 32 is undefined, hence the widened high half.
    return std::uint64_t{LoadLE32(p)} | (std::uint64_t{LoadLE32(p + 4)} << 32);
}

inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    // Bytes 12 34 56 78 (hex) give 0x12345678 here, 0x78563412 from LoadLE32.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void StoreLE64(std::uint8_t* p, std::uint64_t v) {
    // The cast keeps only the low 32 bits.
    StoreLE32(p, static_cast<std::uint32_t>(v));
    StoreLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace rpkgpatch
