#include "rpkgpatch/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace rpkgpatch {
namespace {

// calloc hands out zeroed pages for large blocks without touching them, which a memset after
// malloc would not.
std::uint8_t* AllocateZeroed(std::size_t bytes) {
    auto* block = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

ByteBuffer::ByteBuffer(std::uint32_t n) : data(AllocateZeroed(4)), length(0), capacity(0) {
    try {
        Resize(n);
    } catch (...) {
        std::free(data);
        throw;
    }
}

ByteBuffer::~ByteBuffer() {
    std::free(data);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(other.data), length(other.length), capacity(other.capacity) {
    other.data = nullptr;
    other.length = 0;
    other.capacity = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data);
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
        const std::uint32_t newCapacity = 2 * n + 32;
        std::uint8_t* block = AllocateZeroed(std::size_t{newCapacity} + 4);
        if (data != nullptr && length != 0) std::memcpy(block, data, length);
        std::free(data);
        data = block;
        capacity = newCapacity;
    }
    length = n;
}

void ByteBuffer::Release() {
    std::free(data);
    data = nullptr;
    length = 0;
    capacity = 0;
}

}  // namespace rpkgpatch
