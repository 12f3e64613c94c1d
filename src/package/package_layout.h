// The resource package's layout: a 16-byte header (plain variant) or a 20-byte header and a
// patch list of 8-byte items (patch variant), the entry table, the metadata table, the data.
#pragma once

#include <cstdint>

#include "common/endian.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/package_patcher.h"

namespace rpkgpatch::layout {

constexpr std::uint32_t kMagic = 0x52504B47;  // "GKPR" read as a little-endian word

// Header fields.
constexpr std::uint32_t kMagicAt = 0;
constexpr std::uint32_t kFileCountAt = 4;
constexpr std::uint32_t kTableSizeAt = 8;
constexpr std::uint32_t kMetadataSizeAt = 12;
constexpr std::uint32_t kPatchCountAt = 16;
constexpr std::uint32_t kPatchListAt = 20;
constexpr std::uint32_t kPatchItemSize = 8;

// The entry table rows have a 20-byte stride, so every second row's 64-bit fields are
// unaligned; they are read and written field by field.
constexpr std::uint32_t kEntrySize = 20;
constexpr std::uint32_t kHashAt = 0;
constexpr std::uint32_t kOffsetAt = 8;
constexpr std::uint32_t kSizeAt = 16;
constexpr std::uint32_t kReplacedBit = 0x80000000u;

// The metadata record the patcher changes: "FXFG", eight zero bytes, then the word 0x000577C9,
// which becomes 0x01000100.
constexpr std::uint32_t kFxfgRecordSize = 16;
constexpr std::uint32_t kFxfgOldWord = 0x000577C9u;
constexpr std::uint32_t kFxfgNewWord = 0x01000100u;

inline std::uint32_t HeaderSize(PackageVariant v) {
    return v == PackageVariant::kPatch ? 20 : 16;
}

struct Header {
    std::uint32_t magic;
    std::uint32_t fileCount;
    std::uint32_t tableSize;
    std::uint32_t metadataSize;
    std::uint32_t patchCount;  // 0 in the plain variant
};

inline Header ReadHeader(const std::uint8_t* bytes, PackageVariant v) {
    Header h{LoadLE32(bytes + kMagicAt), LoadLE32(bytes + kFileCountAt),
             LoadLE32(bytes + kTableSizeAt), LoadLE32(bytes + kMetadataSizeAt), 0};
    if (v == PackageVariant::kPatch) h.patchCount = LoadLE32(bytes + kPatchCountAt);
    return h;
}

// Where the entry table starts, in 64 bits (the package's own sums are 32-bit; callers refuse
// tables whose positions do not fit).
inline std::uint64_t TablePosition(const Header& h, PackageVariant v) {
    return v == PackageVariant::kPatch ? 20 + std::uint64_t{kPatchItemSize} * h.patchCount : 16;
}

inline std::uint64_t EntryHash(const ByteBuffer& table, std::uint32_t row) {
    return LoadLE64(table.At(row * kEntrySize + kHashAt));
}
inline std::uint64_t EntryOffset(const ByteBuffer& table, std::uint32_t row) {
    return LoadLE64(table.At(row * kEntrySize + kOffsetAt));
}
inline void SetEntryOffset(ByteBuffer& table, std::uint32_t row, std::uint64_t offset) {
    StoreLE64(table.At(row * kEntrySize + kOffsetAt), offset);
}
inline void SetEntrySize(ByteBuffer& table, std::uint32_t row, std::uint32_t size) {
    StoreLE32(table.At(row * kEntrySize + kSizeAt), size);
}
inline std::uint32_t EntrySize(const ByteBuffer& table, std::uint32_t row) {
    return LoadLE32(table.At(row * kEntrySize + kSizeAt));
}

// Changes the first FXFG record that lies wholly inside the metadata; returns whether one was
// found.
bool PatchFxfgRecord(ByteBuffer& metadata);

}  // namespace rpkgpatch::layout
