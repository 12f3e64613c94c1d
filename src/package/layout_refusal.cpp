/*
 * Turns a layout fault into the exception that ends a patch call. Each fault maps to a PatchStatus
 * and a message built from the header and the problem's values, and Refuse throws both as a
 * CallStopped. Since Refuse never returns, the cases need no break.
 */
#include "package/layout_refusal.h"

#include <string>

#include "package/call_stopped.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/package_patcher.h"

namespace rpkgpatch {

void RefuseLayout(const layout::Problem& p, const layout::Header& header, const char* packagePath,
                  std::uint64_t packageSize) {
    // A null path reads "(none)" here, so the messages can be joined without a null check.
    const std::string package = Quoted(packagePath);
    switch (p.fault) {
        case layout::Fault::kNone:
            return;
        // This fault and the count mismatch name no entry, so the result's index and value stay 0.
        case layout::Fault::kBadMagic:
            Refuse(PatchStatus::kBadMagic,
                   "the package " + package +
                       " is missing, unreadable or does not begin with \"GKPR\"");
        case layout::Fault::kCountMismatch:
            Refuse(PatchStatus::kCountMismatch,
                   "the package " + package + " has " + Decimal(header.fileCount) +
                       " entries but an entry table of " + Decimal(header.tableSize) + " bytes");
        case layout::Fault::kTablesOutOfReach:
            // The patch list size is multiplied in 64 bits so that a large count does not wrap in
            // the message.
            Refuse(PatchStatus::kTablesOutOfReach,
                   "the package " + package + " has tables beyond reach (table " +
                       Decimal(header.tableSize) + " bytes, metadata " +
                       Decimal(header.metadataSize) + " bytes, patch list " +
                       Decimal(std::uint64_t{layout::kPatchItemSize} * header.patchCount) +
                       " bytes); nothing was changed");
        case layout::Fault::kTruncated:
            // The index carried here is a table number, not an entry number: FatalConsoleLine uses
            // it to pick from kTableNames, so the PackageTable values must keep matching that
            // order.
            Refuse(PatchStatus::kTruncatedPackage,
                   "the package " + package + " is truncated: its " + PackageTableName(p.table) +
                       " would end at byte " + Decimal(p.value) + ", past the end of the file (" +
                       Decimal(packageSize) + " bytes); nothing was changed",
                   static_cast<std::uint32_t>(p.table), p.value);
        // This fault and the next two share kBadEntryOffset, so the console line is the same for
        // all three and only the message tells them apart.
        case layout::Fault::kOffsetPastEnd:
            Refuse(PatchStatus::kBadEntryOffset,
                   "entry " + Decimal(p.index) + " of " + package + " has offset " +
                       Decimal(p.value) + ", beyond the end of the package (" +
                       Decimal(packageSize) + " bytes); nothing was changed",
                   p.index, p.value);
        case layout::Fault::kOffsetInTables:
            Refuse(PatchStatus::kBadEntryOffset,
                   "entry " + Decimal(p.index) + " of " + package + " has offset " +
                       Decimal(p.value) +
                       ", before the end of the metadata table; nothing was changed",
                   p.index, p.value);
        case layout::Fault::kOffsetFalls:
            Refuse(PatchStatus::kBadEntryOffset,
                   "entry " + Decimal(p.index) + " of " + package + " has offset " +
                       Decimal(p.value) + ", below the entry before it; nothing was changed",
                   p.index, p.value);
        // The value here is the entry's size in bytes, not an offset.
        case layout::Fault::kEntryTooLarge:
            Refuse(PatchStatus::kEntryTooLarge,
                   "entry " + Decimal(p.index) + " of " + package + " holds " + Decimal(p.value) +
                       " bytes, more than one entry can hold (" + Decimal(ByteBuffer::kMaxLength) +
                       "); nothing was changed",
                   p.index, p.value);
    }
}

const char* PackageTableName(PackageTable table) {
    switch (table) {
        case PackageTable::kHeader:
            return "header";
        case PackageTable::kPatchList:
            return "patch list";
        case PackageTable::kEntryTable:
            return "entry table";
        case PackageTable::kMetadataTable:
            break;
    }
    // Reached for the metadata table and for a value outside the enumeration, so the result is
    // never null.
    return "metadata table";
}

}  // namespace rpkgpatch
