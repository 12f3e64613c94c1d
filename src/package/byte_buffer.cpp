/*
 * Keeps a growable byte block whose allocation is zeroed and four bytes longer than its capacity.
 * Growth goes through Resize, which fills a new block before freeing the old one, so a throw
 * leaves the buffer as it was. Moves hand the block over and leave the source with a null pointer
 * and zero sizes.
 */
#include "rpkgpatch/byte_buffer.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "rpkgpatch/platform.h"

namespace rpkgpatch {
namespace {

// The block of a buffer of capacity c is c + 4 bytes.
std::uint8_t* AllocateZeroed(std::size_t bytes) {
    auto* block = static_cast<std::uint8_t*>(platform::AllocateZeroed(bytes));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void FreeBlock(std::uint8_t* block, std::uint32_t capacity) {
    platform::FreeZeroed(block, std::size_t{capacity} + 4);
}

}  // namespace

ByteBuffer::ByteBuffer(std::uint32_t n) : data(AllocateZeroed(4)), length(0), capacity(0) {
    try {
        Resize(n);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the first four-byte block is
        // freed here.
        FreeBlock(data, capacity);
        throw;
    }
}

ByteBuffer::~ByteBuffer() {
    FreeBlock(data, capacity);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(other.data), length(other.length), capacity(other.capacity) {
    other.data = nullptr;
    other.length = 0;
    other.capacity = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        FreeBlock(data, capacity);
        data = other.data;
        length = other.length;
        capacity = other.capacity;
        other.data = nullptr;
        other.length = 0;
        other.capacity = 0;
    }
    return *this;
}

void ByteBuffer::Resize(std::uint32_t n) {
    if (n > capacity) {
        if (n > kMaxLength) throw std::length_error("ByteBuffer: length beyond 32-bit reach");
        // Growing an empty buffer to 100 gives capacity 232 and a block of 236 bytes.
        const std::uint32_t newCapacity = 2 * n + 32;
        std::uint8_t* block = AllocateZeroed(std::size_t{newCapacity} + 4);
        if (data != nullptr && length != 0) std::memcpy(block, data, length);
        FreeBlock(data, capacity);
        data = block;
        capacity = newCapacity;
    }
    // Shrinking keeps the block and its bytes, so growing again within the capacity shows the old
    // contents, not zeros.
    length = n;
}

void ByteBuffer::Release() {
    FreeBlock(data, capacity);
    data = nullptr;
    length = 0;
    capacity = 0;
}

}  // namespace rpkgpatch
