#include "rpkgpatch/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "rpkgpatch/platform.h"

namespace {

using rpkgpatch::ByteBuffer;

bool AllZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// The blocks behind buffers, on both sides of the sizes at which they come from the C library,
// from the system's pages, and from large pages: zero from the first byte to the last, all of
// it writable, and freed with the size they were asked for.
TEST(ZeroedBlockTest, EveryByteIsZeroAndWritable) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::size_t sizes[] = {
        1,        4096,         kMiB - 1,     kMiB,     kMiB + 1,       2 * kMiB - 1,
        2 * kMiB, 2 * kMiB + 1, 4 * kMiB + 5, 6 * kMiB, 9 * kMiB + 4095};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        auto* block = static_cast<std::uint8_t*>(rpkgpatch::platform::AllocateZeroed(size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllZero(block, size));
        std::memset(block, 0x5A, size);
        EXPECT_EQ(block[size - 1], 0x5A);
        rpkgpatch::platform::FreeZeroed(block, size);
    }
}

TEST(ByteBufferTest, EmptyBufferPointsAtFourZeroBytes) {
    ByteBuffer b(0);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.capacity, 0u);
    ASSERT_NE(b.data, nullptr);
    EXPECT_TRUE(AllZero(b.data, 4));
}

TEST(ByteBufferTest, GrowthLeavesTwiceTheLengthPlus32ZeroBytes) {
    ByteBuffer b(16);
    EXPECT_EQ(b.length, 16u);
    EXPECT_EQ(b.capacity, 64u);
    EXPECT_TRUE(AllZero(b.data, 64));
    std::memset(b.data, 0xAB, 16);

    std::uint8_t* const block = b.data;
    b.Resize(40);  // within the capacity: same block, same bytes
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.length, 40u);
    EXPECT_EQ(b.capacity, 64u);
    EXPECT_TRUE(AllZero(b.data + 16, 48));

    b.Resize(100);
    EXPECT_EQ(b.capacity, 232u);
    EXPECT_EQ(b.data[0], 0xAB);
    EXPECT_EQ(b.data[15], 0xAB);
    EXPECT_TRUE(AllZero(b.data + 16, 216));

    b.Resize(8);  // shrinking keeps the block and its bytes
    EXPECT_EQ(b.length, 8u);
    EXPECT_EQ(b.capacity, 232u);
    EXPECT_EQ(b.data[15], 0xAB);
}

TEST(ByteBufferTest, AtPastTheLengthAddressesByteZero) {
    ByteBuffer b(10);
    EXPECT_EQ(b.At(0), b.data);
    EXPECT_EQ(b.At(10), b.data + 10);
    EXPECT_EQ(b.At(11), b.data);
    EXPECT_EQ(b.At(0xFFFFFFFFu), b.data);
}

TEST(ByteBufferTest, ReleaseAndMove) {
    ByteBuffer a(5);
    a.data[0] = 7;
    ByteBuffer b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data[0], 7);
    b.Release();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.capacity, 0u);
}

TEST(ByteBufferTest, LengthsBeyondReachAreRefused) {
    EXPECT_THROW(ByteBuffer(ByteBuffer::kMaxLength + 1), std::length_error);
    ByteBuffer b(1);
    EXPECT_THROW(b.Resize(0xFFFFFFFFu), std::length_error);
    EXPECT_EQ(b.length, 1u);  // unchanged
}

}  // namespace
