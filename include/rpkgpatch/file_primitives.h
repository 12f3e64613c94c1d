// The package patcher's file primitives over 8-bit paths and 64-bit positions. Each opens its
// file, does one thing and closes it; all bits set is the failure value.
#pragma once

#include <cstdint>

namespace rpkgpatch {

constexpr std::uint64_t kAllBitsSet = ~std::uint64_t{0};
// The offset that makes WriteFileAt write at the current end of the file.
constexpr std::uint64_t kAppendOffset = kAllBitsSet;

// Writes the low 32 bits of length bytes (length 0: the zero-terminated string at bytes) at
// offset, or at the end for kAppendOffset, opening with the given creation disposition
// (CREATE_ALWAYS or OPEN_ALWAYS). Returns the count written, or all bits set.
std::uint64_t WriteFileAt(const char* path, const void* bytes, std::uint64_t offset,
                          std::uint64_t length, std::uint32_t disposition);

// Reads the low 32 bits of length bytes at offset into buffer (null: only the size is asked).
// Returns the file's size, or all bits set when it cannot be opened. A short read is not
// reported: the rest of the buffer keeps its contents.
std::uint64_t ReadFileAt(const char* path, void* buffer, std::uint64_t offset,
                         std::uint64_t length);

// The file's size, or all bits set when the path is null or the file cannot be opened.
std::uint64_t FileSizeOf(const char* path);

}  // namespace rpkgpatch
