// A read-only view of a resource package: its header, its entry table with each entry's data
// range as the patch call takes it, and the data of single entries. Tools use it to list a
// package, to find its movies and to tell the plain variant from the patch variant.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/package_patcher.h"

namespace rpkgpatch {

enum class EntryKind {
    kEmpty,  // no data: the next entry starts at the same offset
    kData,   // anything that is not a movie
    kMovie,  // data that begins with "CRID"
};

struct EntryInfo {
    std::uint32_t index = 0;
    std::uint64_t hash = 0;
    std::uint64_t offset = 0;
    // From the entry's offset to the next entry's offset, or to the end of the file for the last
    // entry: the bytes the patch call copies, whatever the size word says.
    std::uint64_t dataLength = 0;
    std::uint32_t sizeWord = 0;
    EntryKind kind = EntryKind::kEmpty;
};

struct PackageInfo {
    std::string path;
    PackageVariant variant = PackageVariant::kPlain;
    std::uint64_t fileSize = 0;
    std::uint32_t fileCount = 0;
    std::uint32_t tableSize = 0;
    std::uint32_t metadataSize = 0;
    std::uint32_t patchCount = 0;  // 0 in the plain variant
    std::uint64_t tablePosition = 0;
    std::uint64_t metadataPosition = 0;
    std::uint64_t metadataEnd = 0;  // no entry's data may start before this
    std::vector<EntryInfo> entries;
};

// What a reading of the package tells of each entry: its kind (from the first bytes of its data,
// which takes a read across the whole package when its entries are small), or only its place.
enum class EntryKinds {
    kRead,
    kLeftUnread,  // each entry's kind is kEmpty or kData: its data is never looked at
};

// Reads the package's header and entry table as the given variant, and unless told otherwise the
// first bytes of every entry to tell its kind. Succeeds only when the layout is consistent with the
// file: the header is complete and begins with "GKPR", the entry count times 20 is the table size,
// the tables lie inside the file, and the entry offsets never decrease, start at or after the end
// of the metadata table and lie within the file. Otherwise returns false and says in `problem` what
// is wrong (without the path, which the caller names).
bool ReadPackageInfo(const std::string& path, PackageVariant variant, PackageInfo& info,
                     std::string& problem, EntryKinds kinds = EntryKinds::kRead);

// Which variants' layouts are consistent with the file, and why the others are not. Only the
// header and the entry table are read: a layout fits when ReadPackageInfo of that variant finds
// nothing wrong with it, and the problems are the ones ReadPackageInfo gives.
struct VariantDetection {
    bool plainFits = false;
    bool patchFits = false;
    std::string plainProblem;
    std::string patchProblem;
};
VariantDetection DetectVariant(const std::string& path);

// DetectVariant and, when exactly one layout fits, ReadPackageInfo of that variant, on one opening
// of the file and without reading the layout a second time. True when `info` holds the package
// as ReadPackageInfo gives it. False when both or neither layout fits (`detection` says which and
// why; `problem` is empty), or when the entries' data cannot be read (the reason in `problem`).
bool DetectAndReadPackageInfo(const std::string& path, VariantDetection& detection,
                              PackageInfo& info, std::string& problem,
                              EntryKinds kinds = EntryKinds::kRead);

// Reads one entry's data, dataLength bytes from its offset, into data (a fresh buffer, so zero
// bytes lie behind the data). False with the reason in `problem` when the file cannot be read or
// the entry is larger than a buffer holds.
bool ReadEntryData(const PackageInfo& info, const EntryInfo& entry, ByteBuffer& data,
                   std::string& problem);

// False with the reason in `problem` when the entry's data is larger than a buffer holds, which
// is also more than the movie walks and ReadEntryData take.
bool EntryFitsABuffer(const EntryInfo& entry, std::string& problem);

// The package's file held open for reading pieces of entries, so that a walk over many entries
// opens it once.
class PackageReader {
  public:
    PackageReader();
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Opens the package's file; false with the reason in `problem`.
    bool Open(const PackageInfo& info, std::string& problem);
    // Reads the n bytes of the entry's data at offset into dst. False with the reason in
    // `problem` when they do not lie inside the entry's data or cannot be read.
    bool Read(const EntryInfo& entry, std::uint64_t offset, void* dst, std::uint32_t n,
              std::string& problem);

  private:
    class File;
    std::unique_ptr<File> file_;
};

// The name a replacement file for this hash carries: 16 uppercase hex digits and "h".
std::string ReplacementFileName(std::uint64_t hash);

}  // namespace rpkgpatch
