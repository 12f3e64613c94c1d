// Fuzzes the package view: the input is written to a file and read as both variants. Whatever
// the view accepts must be a consistent layout of that file (tables inside it, offsets rising
// from the end of the metadata table, data ranges that add up to the file), every entry's kind
// must agree with its first bytes, and the data it reads must be those bytes; whatever it
// refuses must come with a reason. The variant detection must agree with the two reads.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/package_info.h"

namespace {

using rpkgpatch::ByteBuffer;
using rpkgpatch::EntryKind;
using rpkgpatch::PackageInfo;
using rpkgpatch::PackageVariant;

// Aborting makes the fuzzer report the current input as a crash, so a broken rule is caught in the
// same way as a memory error.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "package_tables: %s\n", what);
        std::abort();
    }
}

// One folder for the whole run, removed at exit; every input uses the same file in it.
const std::string& WorkFile() {
    // The lambda runs once, at the first call; later calls return the same path.
    static const std::string file = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base != nullptr ? base : "/tmp") + "/package_tables.XXXXXX";
        if (::mkdtemp(&dir[0]) == nullptr) std::abort();
        // A handler for atexit cannot capture, so the folder name goes into a static. The string
        // is constructed before the handler is registered, so it is destroyed only after the
        // handler has run.
        static std::string removeAtExit;
        removeAtExit = dir;
        std::atexit([] {
            // The file goes first, because rmdir removes only an empty folder.
            std::remove((removeAtExit + "/p").c_str());
            ::rmdir(removeAtExit.c_str());
        });
        return dir + "/p";
    }();
    return file;
}

// Needs four readable bytes at p. The top byte is widened to unsigned first, since a value of 0x80
// or more shifted by 24 would not fit a signed int.
std::uint32_t LE32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// Works out the expected layout from the raw bytes and compares info with it. Check does not
// return on a failure, so each passed test can serve as a precondition for the lines after it.
void CheckView(const std::uint8_t* data, std::size_t size, PackageVariant variant, bool fits,
               const PackageInfo& info, const std::string& problem) {
    const std::uint32_t headerSize = variant == PackageVariant::kPatch ? 20 : 16;
    if (!fits) {
        Check(!problem.empty(), "a refusal without a reason");
        return;
    }
    // The size test comes first and guards the magic compare as well as the header reads below, up
    // to byte 19 for a patch.
    Check(size >= headerSize && std::memcmp(data, "GKPR", 4) == 0, "accepted without the magic");
    Check(info.fileSize == size, "file size");
    Check(info.fileCount == LE32(data + 4) && info.tableSize == LE32(data + 8) &&
              info.metadataSize == LE32(data + 12),
          "header fields");
    // The product is taken in 64 bits: a count of 214748365 times 20 is 4294967300, which would
    // wrap to 4 in 32 bits and match a tiny table.
    Check(std::uint64_t{info.fileCount} * 20 == info.tableSize, "count times 20 is not the table");
    Check(info.patchCount == (variant == PackageVariant::kPatch ? LE32(data + 16) : 0),
          "patch count");
    // With a patch count of 3 the table starts at 20 + 24 = 44.
    const std::uint64_t tableAt =
        variant == PackageVariant::kPatch ? 20 + 8 * std::uint64_t{info.patchCount} : 16;
    Check(info.tablePosition == tableAt, "table position");
    Check(info.metadataPosition == tableAt + info.tableSize, "metadata position");
    Check(info.metadataEnd == info.metadataPosition + info.metadataSize, "metadata end");
    // Together with the sums above, this keeps each 20-byte row read in the loop inside the input.
    Check(info.metadataEnd <= size, "tables past the end of the file");
    Check(info.entries.size() == info.fileCount, "entry count");

    // The lower bound for the next offset: first the end of the metadata, then the previous
    // entry's offset. Equal offsets pass, as an empty entry shares its offset with its successor.
    std::uint64_t expectedOffset = info.metadataEnd, total = 0;
    for (std::uint32_t i = 0; i < info.fileCount; ++i) {
        const rpkgpatch::EntryInfo& e = info.entries[i];
        const std::uint8_t* row = data + tableAt + 20 * std::uint64_t{i};
        Check(e.index == i, "entry index");
        Check(e.hash == (LE32(row) | std::uint64_t{LE32(row + 4)} << 32), "entry hash");
        Check(e.offset == (LE32(row + 8) | std::uint64_t{LE32(row + 12)} << 32), "entry offset");
        Check(e.sizeWord == LE32(row + 16), "entry size word");
        Check(e.offset >= expectedOffset, "offsets fall or start inside the tables");
        Check(e.offset + e.dataLength <= size, "data past the end of the file");
        // Offsets 100, 150 and 150 in a file of 180 bytes must give the lengths 50, 0 and 30.
        if (i + 1 < info.fileCount) {
            Check(e.offset + e.dataLength == info.entries[i + 1].offset, "data range gap");
        } else {
            Check(e.offset + e.dataLength == size, "last entry does not run to the end");
        }
        // The length is tested before the tag, so an entry of one to three bytes counts as data
        // and the compare stays inside it.
        const EntryKind kind = e.dataLength == 0 ? EntryKind::kEmpty
                               : e.dataLength >= 4 && std::memcmp(data + e.offset, "CRID", 4) == 0
                                   ? EntryKind::kMovie
                                   : EntryKind::kData;
        Check(e.kind == kind, "entry kind");
        expectedOffset = e.offset;
        total += e.dataLength;
    }
    // The sum starts at the first entry's offset, not at the metadata end, so a gap between the
    // two is accepted. Without entries, trailing bytes are not checked.
    if (info.fileCount > 0) {
        Check(info.entries[0].offset + total == size, "data lengths do not add up");
    }

    // The data of the first few entries, as the tools read it.
    const std::uint32_t reads = info.fileCount < 8 ? info.fileCount : 8;
    for (std::uint32_t i = 0; i < reads; ++i) {
        const rpkgpatch::EntryInfo& e = info.entries[i];
        ByteBuffer bytes;
        std::string why;
        Check(rpkgpatch::ReadEntryData(info, e, bytes, why), "an entry inside the file unread");
        Check(bytes.length == e.dataLength, "entry data length");
        Check(e.dataLength == 0 || std::memcmp(bytes.data, data + e.offset, bytes.length) == 0,
              "entry data bytes");
        // The bytes from length up to capacity must be zero, such as 40 to 111 for a length of 40
        // and a capacity of 112.
        for (std::uint32_t k = bytes.length; k < bytes.capacity; ++k) {
            Check(bytes.data[k] == 0, "non-zero byte behind the entry data");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string& file = WorkFile();
    {
        // Mode "wb" truncates, so nothing of a longer earlier input can remain.
        FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) std::abort();
        // An empty input is still tested, as an empty file.
        const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        // Closing flushes the buffered bytes, which must be in the file before the reads below
        // open it.
        std::fclose(f);
        if (!ok) std::abort();
    }

    PackageInfo plain, patch;
    std::string plainProblem, patchProblem;
    const bool plainFits =
        rpkgpatch::ReadPackageInfo(file, PackageVariant::kPlain, plain, plainProblem);
    const bool patchFits =
        rpkgpatch::ReadPackageInfo(file, PackageVariant::kPatch, patch, patchProblem);
    CheckView(data, size, PackageVariant::kPlain, plainFits, plain, plainProblem);
    CheckView(data, size, PackageVariant::kPatch, patchFits, patch, patchProblem);

    // Detection reads the same unchanged file, so its verdicts and its reason texts must match the
    // two separate reads exactly.
    const rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(file);
    Check(d.plainFits == plainFits && d.patchFits == patchFits, "detection disagrees");
    Check(d.plainProblem == plainProblem && d.patchProblem == patchProblem,
          "detection gives other reasons");

    std::remove(file.c_str());
    return 0;
}
