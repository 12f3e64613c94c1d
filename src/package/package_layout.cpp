#include "package/package_layout.h"

#include <cstring>

namespace rpkgpatch::layout {

Problem CheckTables(const Header& h, PackageVariant v, std::uint64_t fileSize, const Rules& rules) {
    const std::uint64_t headerEnd = HeaderSize(v);
    if (rules.wholeHeaderFirst && headerEnd > fileSize) {
        return {Fault::kTruncated, PackageTable::kHeader, 0, headerEnd};
    }
    if (h.magic != kMagic) return {Fault::kBadMagic};
    if (std::uint64_t{h.fileCount} * kEntrySize != h.tableSize) return {Fault::kCountMismatch};

    // The package forms its table positions in 32 bits; beyond that they would wrap, and a
    // rebuild would write the tables over the data.
    const std::uint64_t patchEnd = TablePosition(h, v);
    const std::uint64_t metadataPos = patchEnd + h.tableSize;
    const std::uint64_t patchBytes = std::uint64_t{kPatchItemSize} * h.patchCount;
    const bool beyondBuffers = h.tableSize > ByteBuffer::kMaxLength ||
                               h.metadataSize > ByteBuffer::kMaxLength ||
                               patchBytes > ByteBuffer::kMaxLength;
    if ((rules.tablesFitBuffers && beyondBuffers) || metadataPos > 0xFFFFFFFFu) {
        return {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, metadataPos};
    }

    // A table that runs past the end of the file describes a truncated package; read as far as
    // the file goes it would make a package of zeros, and a header of a few bytes could ask for
    // gigabytes of them.
    const std::uint64_t ends[] = {headerEnd, patchEnd, metadataPos, metadataPos + h.metadataSize};
    for (std::uint32_t t = 0; t < 4; ++t) {
        if (ends[t] > fileSize) {
            return {Fault::kTruncated, static_cast<PackageTable>(t), 0, ends[t]};
        }
    }
    return {};
}

Problem CheckEntries(const std::uint8_t* table, std::uint32_t count, std::uint64_t metadataEnd,
                     std::uint64_t fileSize, const Rules& rules) {
    // Every offset first: a later bad offset says more about the package than an earlier entry
    // that is merely large, and it is what makes that entry look large.
    std::uint64_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = LoadLE64(table + std::size_t{i} * kEntrySize + kOffsetAt);
        if (offset > fileSize) return {Fault::kOffsetPastEnd, PackageTable::kEntryTable, i, offset};
        if (rules.dataAfterTables && i == 0 && offset < metadataEnd) {
            return {Fault::kOffsetInTables, PackageTable::kEntryTable, i, offset};
        }
        if (offset < previous) return {Fault::kOffsetFalls, PackageTable::kEntryTable, i, offset};
        previous = offset;
    }
    if (!rules.entriesFitBuffers) return {};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = LoadLE64(table + std::size_t{i} * kEntrySize + kOffsetAt);
        const std::uint64_t end =
            i + 1 < count ? LoadLE64(table + std::size_t{i + 1} * kEntrySize + kOffsetAt)
                          : fileSize;
        if (end - offset > ByteBuffer::kMaxLength) {
            return {Fault::kEntryTooLarge, PackageTable::kEntryTable, i, end - offset};
        }
    }
    return {};
}

bool PatchFxfgRecord(ByteBuffer& metadata) {
    if (metadata.length < kFxfgRecordSize) return false;
    static const std::uint8_t kRecordHead[12] = {'F', 'X', 'F', 'G', 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint32_t last = metadata.length - kFxfgRecordSize;
    for (std::uint32_t at = 0; at <= last; ++at) {
        const auto* hit =
            static_cast<const std::uint8_t*>(std::memchr(metadata.data + at, 'F', last - at + 1));
        if (hit == nullptr) return false;
        at = static_cast<std::uint32_t>(hit - metadata.data);
        if (std::memcmp(hit, kRecordHead, sizeof kRecordHead) == 0 &&
            LoadLE32(hit + 12) == kFxfgOldWord) {
            StoreLE32(metadata.At(at + 12), kFxfgNewWord);
            return true;
        }
    }
    return false;
}

}  // namespace rpkgpatch::layout
