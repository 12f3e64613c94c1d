// ByteBuffer: an owned, growable, zero-filled byte block.
//
// Growth to n allocates a block of 2n + 36 bytes whose first 2n + 32 are zero, so a buffer of
// length n is followed by at least n + 32 zero bytes. Callers rely on that slack: a text loaded
// into a buffer ends in a zero byte, a 16-byte record compare may run 15 bytes past the data, and
// the four-byte tag test reads past data that is shorter.
#pragma once

#include <cstdint>

namespace rpkgpatch {

class ByteBuffer {
  public:
    // Lengths for which 2n + 36 does not fit in 32 bits cannot be described.
    static constexpr std::uint32_t kMaxLength = (0xFFFFFFFFu - 36u) / 2u;

    // Throws std::bad_alloc when the block cannot be allocated and std::length_error for a
    // length above kMaxLength.
    explicit ByteBuffer(std::uint32_t n = 0);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Sets the length to n; grows the block to capacity 2n + 32 when n exceeds the capacity.
    void Resize(std::uint32_t n);
    // The address of byte i; an index beyond the length addresses byte 0.
    std::uint8_t* At(std::uint32_t i) { return i > length ? data : data + i; }
    const std::uint8_t* At(std::uint32_t i) const { return i > length ? data : data + i; }
    // Frees the block; the buffer is not used again.
    void Release();

    std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t capacity;
};

}  // namespace rpkgpatch
