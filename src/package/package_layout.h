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

// ---- The layout check ----
//
// Every reader of a package checks its layout the same way before it trusts an offset: the
// header, the tables, then the entries' offsets. Readers differ in what they go on to do with the
// package, and so in a few rules; the check returns the first problem it finds, and each reader
// words it for its own users.

enum class Fault {
    kNone,
    kBadMagic,          // the header does not begin with "GKPR"
    kCountMismatch,     // the entry count times 20 is not the table size
    kTablesOutOfReach,  // a table exceeds a buffer, or the entry table ends (value) past 32 bits
    kTruncated,         // `table` would end at byte `value`, past the end of the file
    kOffsetPastEnd,     // entry `index` has offset `value`, past the end of the file
    kOffsetInTables,    // entry `index` has offset `value`, before the end of the metadata table
    kOffsetFalls,       // entry `index` has offset `value`, below the offset of the entry before
    kEntryTooLarge,     // entry `index` holds `value` bytes, more than a buffer holds
};

struct Problem {
    Fault fault = Fault::kNone;
    PackageTable table = PackageTable::kHeader;  // kTruncated: the table cut short
    std::uint32_t index = 0;                     // the entry at fault
    std::uint64_t value = 0;                     // the position, offset or length at fault

    bool Found() const { return fault != Fault::kNone; }
};

// What a reader of the package asks beyond the layout being consistent with the file.
struct Rules {
    // A header that the file cuts short is refused before its fields are looked at. Without this
    // rule the fields read as zeros past the end of the file, are checked as they read, and the
    // header is then named among the truncated tables.
    bool wholeHeaderFirst;
    // Each table fits a buffer, as a reader that holds the tables whole needs.
    bool tablesFitBuffers;
    // The first entry's data starts at or after the end of the metadata table. A rebuild puts the
    // data behind the tables whatever the offsets say, so only a reader that takes the offsets as
    // they stand needs this.
    bool dataAfterTables;
    // Each entry's data fits a buffer, as a reader that passes entries whole needs.
    bool entriesFitBuffers;
};

// The rebuild holds the tables and single entries in buffers and rebuilds the offsets itself.
constexpr Rules kRebuildRules{false, true, false, true};
// The read-only view takes the offsets as they stand and reads entries piece by piece.
constexpr Rules kViewRules{true, false, true, false};

// Where the metadata table starts (the entry table's end) and where it ends, in 64 bits.
inline std::uint64_t MetadataPosition(const Header& h, PackageVariant v) {
    return TablePosition(h, v) + h.tableSize;
}
inline std::uint64_t MetadataEnd(const Header& h, PackageVariant v) {
    return MetadataPosition(h, v) + h.metadataSize;
}

// Checks the header and the tables against a file of fileSize bytes, in this order: the magic,
// the entry count, the tables' reach, then whether the header, the patch list, the entry table
// and the metadata table lie inside the file. Under wholeHeaderFirst a short header comes first.
Problem CheckTables(const Header& h, PackageVariant v, std::uint64_t fileSize, const Rules& rules);

// Checks the offsets of the count rows of the entry table (count times kEntrySize bytes), whose
// tables passed CheckTables: all of them first, each one at most fileSize, the first (under
// dataAfterTables) not before metadataEnd and none below the one before it; then, under
// entriesFitBuffers, each entry's data length, up to the next offset or to fileSize.
Problem CheckEntries(const std::uint8_t* table, std::uint32_t count, std::uint64_t metadataEnd,
                     std::uint64_t fileSize, const Rules& rules);

// Changes the first FXFG record that lies wholly inside the metadata; returns whether one was
// found.
bool PatchFxfgRecord(ByteBuffer& metadata);

}  // namespace rpkgpatch::layout
