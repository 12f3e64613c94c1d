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
#include "rpkgpatch/platform.h"

namespace rpkgpatch {
namespace {

using namespace platform;

std::string Decimal(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, v);
    return text;
}

// One open file, read at absolute positions; closed when it goes away.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& path) {
        handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    }
    ~ReadOnlyFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    bool Size(std::uint64_t& size) {
        DWORD high = 0;
        SetLastError(ERROR_SUCCESS);
        const DWORD low = GetFileSize(handle_, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
        size = (std::uint64_t{high} << 32) | low;
        return true;
    }

    // Reads exactly n bytes at offset.
    bool ReadAt(std::uint64_t offset, void* dst, std::uint32_t n) {
        if (n == 0) return true;
        LARGE_INTEGER distance{};
        distance.QuadPart = static_cast<std::int64_t>(offset);
        if (!SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN)) return false;
        auto* out = static_cast<std::uint8_t*>(dst);
        std::uint32_t done = 0;
        while (done < n) {
            DWORD got = 0;
            if (!ReadFile(handle_, out + done, n - done, &got, nullptr) || got == 0) return false;
            done += got;
        }
        return true;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool Fail(std::string& problem, std::string what) {
    problem = std::move(what);
    return false;
}

bool ReadLayout(ReadOnlyFile& file, PackageVariant variant, PackageInfo& info,
                std::string& problem) {
    if (!file.IsOpen()) return Fail(problem, "cannot open it");
    if (!file.Size(info.fileSize)) return Fail(problem, "cannot tell its size");

    const std::uint32_t headerSize = layout::HeaderSize(variant);
    if (info.fileSize < headerSize) {
        return Fail(problem, "it holds " + Decimal(info.fileSize) + " bytes, fewer than the " +
                                 Decimal(headerSize) + "-byte header");
    }
    std::uint8_t headerBytes[20] = {};
    if (!file.ReadAt(0, headerBytes, headerSize)) return Fail(problem, "cannot read its header");
    const layout::Header h = layout::ReadHeader(headerBytes, variant);
    if (h.magic != layout::kMagic) return Fail(problem, "it does not begin with \"GKPR\"");
    if (std::uint64_t{h.fileCount} * layout::kEntrySize != h.tableSize) {
        return Fail(problem, "its header gives " + Decimal(h.fileCount) +
                                 " entries but an entry table of " + Decimal(h.tableSize) +
                                 " bytes (20 per entry)");
    }
    info.fileCount = h.fileCount;
    info.tableSize = h.tableSize;
    info.metadataSize = h.metadataSize;
    info.patchCount = h.patchCount;
    info.tablePosition = layout::TablePosition(h, variant);
    info.metadataPosition = info.tablePosition + h.tableSize;
    info.metadataEnd = info.metadataPosition + h.metadataSize;
    // The package forms its table positions in 32 bits; beyond that they would wrap.
    if (info.metadataPosition > 0xFFFFFFFFu) {
        return Fail(problem, "its entry table would end at " + Decimal(info.metadataPosition) +
                                 ", beyond what the package's 32-bit positions reach");
    }
    if (info.metadataPosition > info.fileSize) {
        return Fail(problem, "its entry table (bytes " + Decimal(info.tablePosition) + " to " +
                                 Decimal(info.metadataPosition) +
                                 ") runs past the end of the file (" + Decimal(info.fileSize) +
                                 " bytes)");
    }
    if (info.metadataEnd > info.fileSize) {
        return Fail(problem, "its metadata table (bytes " + Decimal(info.metadataPosition) +
                                 " to " + Decimal(info.metadataEnd) +
                                 ") runs past the end of the file (" + Decimal(info.fileSize) +
                                 " bytes)");
    }

    std::vector<std::uint8_t> table(h.tableSize);
    if (!file.ReadAt(info.tablePosition, table.data(), h.tableSize)) {
        return Fail(problem, "cannot read its entry table");
    }
    info.entries.resize(h.fileCount);
    for (std::uint32_t i = 0; i < h.fileCount; ++i) {
        const std::uint8_t* row = table.data() + std::size_t{i} * layout::kEntrySize;
        EntryInfo& e = info.entries[i];
        e.index = i;
        e.hash = LoadLE64(row + layout::kHashAt);
        e.offset = LoadLE64(row + layout::kOffsetAt);
        e.sizeWord = LoadLE32(row + layout::kSizeAt);
    }

    std::uint64_t previous = info.metadataEnd;
    for (const EntryInfo& e : info.entries) {
        const std::string which = "entry " + Decimal(e.index) + " has offset " + Decimal(e.offset);
        if (e.offset > info.fileSize) {
            return Fail(problem, which + ", beyond the end of the file (" + Decimal(info.fileSize) +
                                     " bytes)");
        }
        if (e.index == 0 && e.offset < info.metadataEnd) {
            return Fail(problem, which + ", before the end of the metadata table (" +
                                     Decimal(info.metadataEnd) + ")");
        }
        if (e.offset < previous) {
            return Fail(problem, which + ", below the offset of entry " + Decimal(e.index - 1) +
                                     " (" + Decimal(previous) + ")");
        }
        previous = e.offset;
    }
    for (std::size_t i = 0; i < info.entries.size(); ++i) {
        const std::uint64_t end =
            i + 1 < info.entries.size() ? info.entries[i + 1].offset : info.fileSize;
        info.entries[i].dataLength = end - info.entries[i].offset;
    }
    return true;
}

bool ReadKinds(ReadOnlyFile& file, PackageInfo& info, std::string& problem) {
    for (EntryInfo& e : info.entries) {
        if (e.dataLength == 0) {
            e.kind = EntryKind::kEmpty;
            continue;
        }
        e.kind = EntryKind::kData;
        // Shorter data is never a movie: its missing bytes count as zero.
        if (e.dataLength < 4) continue;
        std::uint8_t tag[4];
        if (!file.ReadAt(e.offset, tag, sizeof tag)) {
            return Fail(problem, "cannot read the data of entry " + Decimal(e.index) +
                                     " at offset " + Decimal(e.offset));
        }
        if (std::memcmp(tag, "CRID", 4) == 0) e.kind = EntryKind::kMovie;
    }
    return true;
}

}  // namespace

bool ReadPackageInfo(const std::string& path, PackageVariant variant, PackageInfo& info,
                     std::string& problem) {
    info = PackageInfo{};
    info.path = path;
    info.variant = variant;
    try {
        ReadOnlyFile file(path);
        if (!ReadLayout(file, variant, info, problem)) return false;
        return ReadKinds(file, info, problem);
    } catch (const std::bad_alloc&) {
        return Fail(problem, "its tables do not fit in memory");
    } catch (const std::exception& e) {
        return Fail(problem, std::string("cannot read it: ") + e.what());
    }
}

VariantDetection DetectVariant(const std::string& path) {
    VariantDetection d;
    PackageInfo info;
    d.plainFits = ReadPackageInfo(path, PackageVariant::kPlain, info, d.plainProblem);
    d.patchFits = ReadPackageInfo(path, PackageVariant::kPatch, info, d.patchProblem);
    return d;
}

bool EntryFitsABuffer(const EntryInfo& entry, std::string& problem) {
    if (entry.dataLength <= ByteBuffer::kMaxLength) return true;
    return Fail(problem, "entry " + Decimal(entry.index) + " holds " + Decimal(entry.dataLength) +
                             " bytes, more than one entry can hold");
}

class PackageReader::File : public ReadOnlyFile {
  public:
    using ReadOnlyFile::ReadOnlyFile;
};

PackageReader::PackageReader() = default;
PackageReader::~PackageReader() = default;

bool PackageReader::Open(const PackageInfo& info, std::string& problem) {
    file_ = std::make_unique<File>(info.path);
    if (file_->IsOpen()) return true;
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
    if (!file_->ReadAt(entry.offset + offset, dst, n)) {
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
    char name[24];
    std::snprintf(name, sizeof name, "%016" PRIX64 "h", hash);
    return name;
}

}  // namespace rpkgpatch
