// The read-only package view: header, entry table, entry kinds and entry data, read through the
// platform layer like every other file access of the library.
#include "rpkgpatch/package_info.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/endian.h"
#include "package/package_layout.h"
#include "rpkgpatch/file.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {
namespace {

using namespace platform;

constexpr std::uint32_t kTagBlock = 64u << 10;  // read ahead to see small entries' tags
// A read costs about as much as copying 10 KiB more in one, so an entry this large or larger
// has its tag read on its own rather than through a block that would mostly go unused.
constexpr std::uint32_t kOwnTagRead = 4u << 10;

std::string Decimal(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, v);
    return text;
}

// Reads what the file holds of n bytes at offset: fewer at its end, or when a read fails part
// way.
std::uint32_t ReadSome(ReadableFile& file, std::uint64_t offset, void* dst, std::uint32_t n) {
    std::uint32_t got = 0;
    file.ReadFull(offset, dst, n, got);
    return got;
}

// Reads exactly n bytes at offset.
bool ReadAt(ReadableFile& file, std::uint64_t offset, void* dst, std::uint32_t n) {
    std::uint32_t got = 0;
    return file.ReadFull(offset, dst, n, got);
}

bool Fail(std::string& problem, std::string what) {
    problem = std::move(what);
    return false;
}

bool FailTagRead(std::string& problem, const EntryInfo& e) {
    return Fail(problem, "cannot read the data of entry " + Decimal(e.index) + " at offset " +
                             Decimal(e.offset));
}

// A layout problem in the view's words. `table` holds the entry table's rows.
std::string Describe(const layout::Problem& p, const PackageInfo& info, const std::uint8_t* table) {
    switch (p.fault) {
        case layout::Fault::kNone:
            break;
        case layout::Fault::kBadMagic:
            return "it does not begin with \"GKPR\"";
        case layout::Fault::kCountMismatch:
            return "its header gives " + Decimal(info.fileCount) +
                   " entries but an entry table of " + Decimal(info.tableSize) +
                   " bytes (20 per entry)";
        case layout::Fault::kTablesOutOfReach:
            return "its entry table would end at " + Decimal(p.value) +
                   ", beyond what the package's 32-bit positions reach";
        case layout::Fault::kTruncated:
            switch (p.table) {
                case PackageTable::kHeader:
                    return "it holds " + Decimal(info.fileSize) + " bytes, fewer than the " +
                           Decimal(p.value) + "-byte header";
                case PackageTable::kPatchList:  // the entry table starts where it ends
                case PackageTable::kEntryTable:
                    return "its entry table (bytes " + Decimal(info.tablePosition) + " to " +
                           Decimal(info.metadataPosition) + ") runs past the end of the file (" +
                           Decimal(info.fileSize) + " bytes)";
                case PackageTable::kMetadataTable:
                    break;
            }
            return "its metadata table (bytes " + Decimal(info.metadataPosition) + " to " +
                   Decimal(info.metadataEnd) + ") runs past the end of the file (" +
                   Decimal(info.fileSize) + " bytes)";
        case layout::Fault::kOffsetPastEnd:
            return "entry " + Decimal(p.index) + " has offset " + Decimal(p.value) +
                   ", beyond the end of the file (" + Decimal(info.fileSize) + " bytes)";
        case layout::Fault::kOffsetInTables:
            return "entry " + Decimal(p.index) + " has offset " + Decimal(p.value) +
                   ", before the end of the metadata table (" + Decimal(info.metadataEnd) + ")";
        case layout::Fault::kOffsetFalls: {
            // Never entry 0: nothing comes before it but the tables.
            const std::uint64_t previous =
                LoadLE64(table + std::size_t{p.index - 1} * layout::kEntrySize + layout::kOffsetAt);
            return "entry " + Decimal(p.index) + " has offset " + Decimal(p.value) +
                   ", below the offset of entry " + Decimal(p.index - 1) + " (" +
                   Decimal(previous) + ")";
        }
        case layout::Fault::kEntryTooLarge:
            return "entry " + Decimal(p.index) + " holds " + Decimal(p.value) +
                   " bytes, more than one entry can hold";
    }
    return "its layout is inconsistent";
}

// Reads the header and the entry table as the variant and checks them against the file; the
// entries' kinds are left for ReadKinds.
bool ReadLayout(ReadableFile& file, PackageVariant variant, PackageInfo& info,
                std::string& problem) {
    if (!file.IsOpen()) return Fail(problem, "cannot open it");
    if (!file.Size(info.fileSize)) return Fail(problem, "cannot tell its size");

    // A header the file cuts short is not read: the check refuses it before its fields.
    const std::uint32_t headerSize = layout::HeaderSize(variant);
    std::uint8_t headerBytes[20] = {};
    if (info.fileSize >= headerSize && !ReadAt(file, 0, headerBytes, headerSize)) {
        return Fail(problem, "cannot read its header");
    }
    const layout::Header h = layout::ReadHeader(headerBytes, variant);
    info.fileCount = h.fileCount;
    info.tableSize = h.tableSize;
    info.metadataSize = h.metadataSize;
    info.patchCount = h.patchCount;
    info.tablePosition = layout::TablePosition(h, variant);
    info.metadataPosition = layout::MetadataPosition(h, variant);
    info.metadataEnd = layout::MetadataEnd(h, variant);
    layout::Problem p = layout::CheckTables(h, variant, info.fileSize, layout::kViewRules);
    if (p.Found()) return Fail(problem, Describe(p, info, nullptr));

    std::vector<std::uint8_t> table(h.tableSize);
    if (!ReadAt(file, info.tablePosition, table.data(), h.tableSize)) {
        return Fail(problem, "cannot read its entry table");
    }
    p = layout::CheckEntries(table.data(), h.fileCount, info.metadataEnd, info.fileSize,
                             layout::kViewRules);
    if (p.Found()) return Fail(problem, Describe(p, info, table.data()));

    info.entries.resize(h.fileCount);
    for (std::uint32_t i = 0; i < h.fileCount; ++i) {
        const std::uint8_t* row = table.data() + std::size_t{i} * layout::kEntrySize;
        EntryInfo& e = info.entries[i];
        e.index = i;
        e.hash = LoadLE64(row + layout::kHashAt);
        e.offset = LoadLE64(row + layout::kOffsetAt);
        e.sizeWord = LoadLE32(row + layout::kSizeAt);
    }
    for (std::size_t i = 0; i < info.entries.size(); ++i) {
        const std::uint64_t end =
            i + 1 < info.entries.size() ? info.entries[i + 1].offset : info.fileSize;
        info.entries[i].dataLength = end - info.entries[i].offset;
    }
    return true;
}

// Tells empty entries from the others without reading any data.
void MarkEmptyEntries(PackageInfo& info) {
    for (EntryInfo& e : info.entries)
        e.kind = e.dataLength == 0 ? EntryKind::kEmpty : EntryKind::kData;
}

// Tells each entry's kind from its first four bytes. The entries lie in file order, so small
// ones are looked at through a block read ahead: a run of them costs one read, not one each.
// An entry of kOwnTagRead bytes or more has its tag read on its own, since a block read for it
// would mostly go unused.
bool ReadKinds(ReadableFile& file, PackageInfo& info, std::string& problem) {
    std::vector<std::uint8_t> block;
    std::uint64_t blockStart = 0;
    std::uint32_t blockLength = 0;
    for (EntryInfo& e : info.entries) {
        if (e.dataLength == 0) {
            e.kind = EntryKind::kEmpty;
            continue;
        }
        e.kind = EntryKind::kData;
        // Shorter data is never a movie: its missing bytes count as zero.
        if (e.dataLength < 4) continue;
        std::uint8_t tag[4];
        if (e.offset >= blockStart && e.offset - blockStart <= blockLength &&
            blockLength - (e.offset - blockStart) >= 4) {
            std::memcpy(tag, block.data() + (e.offset - blockStart), 4);
        } else if (e.dataLength >= kOwnTagRead) {
            if (!ReadAt(file, e.offset, tag, 4)) return FailTagRead(problem, e);
        } else {
            block.resize(kTagBlock);
            blockStart = e.offset;
            blockLength = ReadSome(file, e.offset, block.data(), kTagBlock);
            if (blockLength < 4) return FailTagRead(problem, e);
            std::memcpy(tag, block.data(), 4);
        }
        if (std::memcmp(tag, "CRID", 4) == 0) e.kind = EntryKind::kMovie;
    }
    return true;
}

// Runs a read of the package, turning what it throws into a problem.
template <typename Read>
bool Guarded(std::string& problem, Read&& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return Fail(problem, "its tables do not fit in memory");
    } catch (const std::exception& e) {
        return Fail(problem, std::string("cannot read it: ") + e.what());
    }
}

}  // namespace

bool ReadPackageInfo(const std::string& path, PackageVariant variant, PackageInfo& info,
                     std::string& problem, EntryKinds kinds) {
    info = PackageInfo{};
    info.path = path;
    info.variant = variant;
    return Guarded(problem, [&] {
        ReadableFile file;
        file.Open(path.c_str(), FILE_SHARE_READ);
        if (!ReadLayout(file, variant, info, problem)) return false;
        if (kinds == EntryKinds::kRead) return ReadKinds(file, info, problem);
        MarkEmptyEntries(info);
        return true;
    });
}

namespace {

// Checks both variants' layouts on one opening of the file, which stays open in `file` when it
// could be opened; the layout of each variant that fits stays in its info.
VariantDetection DetectLayouts(const std::string& path, std::unique_ptr<ReadableFile>& file,
                               PackageInfo& plain, PackageInfo& patch) {
    VariantDetection d;
    std::string opening;
    if (!Guarded(opening, [&] {
            file = std::make_unique<ReadableFile>();
            file->Open(path.c_str(), FILE_SHARE_READ);
            return true;
        })) {
        d.plainProblem = d.patchProblem = opening;
        return d;
    }
    const auto check = [&](PackageVariant variant, PackageInfo& info, std::string& problem) {
        info = PackageInfo{};
        info.path = path;
        info.variant = variant;
        return Guarded(problem, [&] { return ReadLayout(*file, variant, info, problem); });
    };
    d.plainFits = check(PackageVariant::kPlain, plain, d.plainProblem);
    d.patchFits = check(PackageVariant::kPatch, patch, d.patchProblem);
    return d;
}

}  // namespace

VariantDetection DetectVariant(const std::string& path) {
    std::unique_ptr<ReadableFile> file;
    PackageInfo plain, patch;
    return DetectLayouts(path, file, plain, patch);
}

bool DetectAndReadPackageInfo(const std::string& path, VariantDetection& detection,
                              PackageInfo& info, std::string& problem, EntryKinds kinds) {
    problem.clear();
    info = PackageInfo{};
    info.path = path;
    std::unique_ptr<ReadableFile> file;
    PackageInfo plain, patch;
    detection = DetectLayouts(path, file, plain, patch);
    if (detection.plainFits == detection.patchFits) return false;
    // The layout just read is the one ReadPackageInfo would read; only the kinds are missing.
    info = std::move(detection.plainFits ? plain : patch);
    if (kinds == EntryKinds::kLeftUnread) {
        MarkEmptyEntries(info);
        return true;
    }
    return Guarded(problem, [&] { return ReadKinds(*file, info, problem); });
}

bool EntryFitsABuffer(const EntryInfo& entry, std::string& problem) {
    if (entry.dataLength <= ByteBuffer::kMaxLength) return true;
    return Fail(problem, "entry " + Decimal(entry.index) + " holds " + Decimal(entry.dataLength) +
                             " bytes, more than one entry can hold");
}

class PackageReader::File : public ReadableFile {};

PackageReader::PackageReader() = default;
PackageReader::~PackageReader() = default;

bool PackageReader::Open(const PackageInfo& info, std::string& problem) {
    file_ = std::make_unique<File>();
    if (file_->Open(info.path.c_str(), FILE_SHARE_READ)) return true;
    file_.reset();
    return Fail(problem, "cannot open it");
}

bool PackageReader::Read(const EntryInfo& entry, std::uint64_t offset, void* dst, std::uint32_t n,
                         std::string& problem) {
    if (offset > entry.dataLength || n > entry.dataLength - offset) {
        return Fail(problem, "bytes " + Decimal(offset) + " to " + Decimal(offset + n) +
                                 " lie outside the " + Decimal(entry.dataLength) +
                                 " bytes of entry " + Decimal(entry.index));
    }
    if (file_ == nullptr) return Fail(problem, "cannot read it: the file is not open");
    if (!ReadAt(*file_, entry.offset + offset, dst, n)) {
        return Fail(problem, "cannot read the " + Decimal(n) + " bytes of entry " +
                                 Decimal(entry.index) + " at offset " +
                                 Decimal(entry.offset + offset));
    }
    return true;
}

bool ReadEntryData(const PackageInfo& info, const EntryInfo& entry, ByteBuffer& data,
                   std::string& problem) {
    if (!EntryFitsABuffer(entry, problem)) return false;
    try {
        ByteBuffer buffer(static_cast<std::uint32_t>(entry.dataLength));
        PackageReader reader;
        if (!reader.Open(info, problem)) return false;
        if (!reader.Read(entry, 0, buffer.data, buffer.length, problem)) return false;
        data = std::move(buffer);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(problem, "entry " + Decimal(entry.index) + " does not fit in memory");
    } catch (const std::exception& e) {
        return Fail(problem, "cannot read entry " + Decimal(entry.index) + ": " + e.what());
    }
}

std::string ReplacementFileName(std::uint64_t hash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name(17, 'h');
    for (int i = 15; i >= 0; --i, hash >>= 4) name[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
    return name;
}

}  // namespace rpkgpatch
