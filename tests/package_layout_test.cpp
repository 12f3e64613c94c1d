// The one layout check of a package, under the rules of the rebuild and of the read-only view:
// where the two agree, where they differ, and in what order problems are found.
#include "package/package_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/endian.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/package_patcher.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace rpkgpatch::layout {

// This and PrintTo have to be in the namespace of Problem. GoogleTest's templates find them by
// argument-dependent lookup, which would not search the unnamed namespace of the tests.
bool operator==(const Problem& a, const Problem& b) {
    return a.fault == b.fault && a.table == b.table && a.index == b.index && a.value == b.value;
}

// GoogleTest calls this when a comparison fails. Fault and table appear as their numeric enum
// values.
void PrintTo(const Problem& p, std::ostream* os) {
    *os << "{fault " << static_cast<int>(p.fault) << ", table " << static_cast<int>(p.table)
        << ", index " << p.index << ", value " << p.value << "}";
}

}  // namespace rpkgpatch::layout

namespace {

using rpkgpatch::ByteBuffer;
using rpkgpatch::PackageTable;
using rpkgpatch::PackageVariant;
using namespace rpkgpatch::layout;

constexpr std::uint64_t kMax = ByteBuffer::kMaxLength;
// The 64-bit type matters, since 3 * kGiB and 5 * kGiB do not fit in an int.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A value-initialized Problem stands for a layout without fault, so both checks can be compared
// with it directly.
Problem None() {
    return {};
}
// The value is the position at which the cut table or header would have ended, not the size of the
// file.
Problem Truncated(PackageTable table, std::uint64_t end) {
    return {Fault::kTruncated, table, 0, end};
}
// The value is the entry's offset for the offset faults, but its length for kEntryTooLarge.
Problem Entry(Fault fault, std::uint32_t index, std::uint64_t value) {
    return {fault, PackageTable::kEntryTable, index, value};
}

struct TablesCase {
    const char* name;
    PackageVariant variant;
    Header header;  // magic, entry count, table size, metadata size, patch count
    // Just a number handed to the check. No file is made, so sizes of several GiB cost nothing.
    std::uint64_t fileSize;
    Problem rebuild;
    Problem view;
};

// Some figures sit right at a limit. 0xFFFFFFFF entries times 20 has the low 32 bits 0xFFFFFFEC,
// so a 32-bit product would wrongly match the table size. 214748364 rows take 4294967280 bytes and
// end, after the 16-byte header, at exactly 2^32, which is already too far; 0x1FFFFFFD patch items
// end at 0xFFFFFFFC, which the view accepts. For kTablesOutOfReach the value is the end of the
// entry table even when the metadata is what is too large: 16 + 20 = 36.
const TablesCase kTablesCases[] = {
    {"consistent plain", PackageVariant::kPlain, {kMagic, 3, 60, 40, 0}, 200, None(), None()},
    {"consistent patch", PackageVariant::kPatch, {kMagic, 3, 60, 40, 2}, 200, None(), None()},
    {"tables end at the end of the file",
     PackageVariant::kPatch,
     {kMagic, 3, 60, 40, 2},
     136,
     None(),
     None()},
    {"no entries, nothing but the header",
     PackageVariant::kPlain,
     {kMagic, 0, 0, 0, 0},
     16,
     None(),
     None()},

    // A short header: the view refuses it at once, the rebuild reads its fields as zeros first.
    {"short header without magic",
     PackageVariant::kPlain,
     {0, 0, 0, 0, 0},
     3,
     {Fault::kBadMagic},
     Truncated(PackageTable::kHeader, 16)},
    {"short header, count of a missing table",
     PackageVariant::kPlain,
     {kMagic, 3, 0, 0, 0},
     8,
     {Fault::kCountMismatch},
     Truncated(PackageTable::kHeader, 16)},
    {"short header, fields fine",
     PackageVariant::kPlain,
     {kMagic, 0, 0, 0, 0},
     12,
     Truncated(PackageTable::kHeader, 16),
     Truncated(PackageTable::kHeader, 16)},
    {"patch header cut by its patch count",
     PackageVariant::kPatch,
     {kMagic, 0, 0, 0, 0},
     16,
     Truncated(PackageTable::kHeader, 20),
     Truncated(PackageTable::kHeader, 20)},

    {"magic",
     PackageVariant::kPlain,
     {0x52504B48, 3, 60, 40, 0},
     200,
     {Fault::kBadMagic},
     {Fault::kBadMagic}},
    {"magic before count",
     PackageVariant::kPlain,
     {0, 3, 59, 40, 0},
     200,
     {Fault::kBadMagic},
     {Fault::kBadMagic}},
    {"count",
     PackageVariant::kPlain,
     {kMagic, 3, 59, 40, 0},
     200,
     {Fault::kCountMismatch},
     {Fault::kCountMismatch}},
    {"count times 20 wraps in 32 bits",
     PackageVariant::kPlain,
     {kMagic, 0xFFFFFFFFu, 0xFFFFFFECu, 0, 0},
     200,
     {Fault::kCountMismatch},
     {Fault::kCountMismatch}},
    {"count before reach",
     PackageVariant::kPatch,
     {kMagic, 1, 0, 0, 0x1FFFFFFF},
     200,
     {Fault::kCountMismatch},
     {Fault::kCountMismatch}},

    // Tables larger than a buffer: only the rebuild, which holds them whole, refuses them.
    {"entry table larger than a buffer",
     PackageVariant::kPlain,
     {kMagic, 107374182, 2147483640u, 0, 0},
     3 * kGiB,
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 16 + 2147483640u},
     None()},
    {"metadata larger than a buffer",
     PackageVariant::kPlain,
     {kMagic, 1, 20, 0xFFFFFFFFu, 0},
     5 * kGiB,
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 36},
     None()},
    {"metadata larger than a buffer, past the end",
     PackageVariant::kPlain,
     {kMagic, 1, 20, 0xFFFFFFFFu, 0},
     200,
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 36},
     Truncated(PackageTable::kMetadataTable, 36 + 0xFFFFFFFFull)},
    {"patch list larger than a buffer",
     PackageVariant::kPatch,
     {kMagic, 0, 0, 0, 0x10000000},
     200,
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 20 + 0x80000000u},
     Truncated(PackageTable::kPatchList, 20 + 0x80000000u)},
    {"buffer-sized metadata",
     PackageVariant::kPlain,
     {kMagic, 0, 0, static_cast<std::uint32_t>(kMax), 0},
     16 + kMax,
     None(),
     None()},
    // Positions past 32 bits would wrap: both refuse.
    {"entry table ends past 32 bits",
     PackageVariant::kPatch,
     {kMagic, 0, 0, 0, 0x1FFFFFFF},
     5 * kGiB,
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 20 + 0xFFFFFFF8ull},
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 20 + 0xFFFFFFF8ull}},
    {"entry table ends one past 32 bits",
     PackageVariant::kPlain,
     {kMagic, 214748364, 4294967280u, 0, 0},
     5 * kGiB,
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 0x100000000u},
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 0x100000000u}},
    {"entry table ends inside 32 bits",
     PackageVariant::kPatch,
     {kMagic, 0, 0, 0, 0x1FFFFFFD},
     5 * kGiB,
     {Fault::kTablesOutOfReach, PackageTable::kEntryTable, 0, 0xFFFFFFFCu},
     None()},

    {"patch list past the end",
     PackageVariant::kPatch,
     {kMagic, 0, 0, 0, 10},
     50,
     Truncated(PackageTable::kPatchList, 100),
     Truncated(PackageTable::kPatchList, 100)},
    {"entry table past the end",
     PackageVariant::kPlain,
     {kMagic, 9, 180, 0, 0},
     100,
     Truncated(PackageTable::kEntryTable, 196),
     Truncated(PackageTable::kEntryTable, 196)},
    {"metadata past the end",
     PackageVariant::kPlain,
     {kMagic, 3, 60, 100000, 0},
     200,
     Truncated(PackageTable::kMetadataTable, 100076),
     Truncated(PackageTable::kMetadataTable, 100076)},
    {"metadata one byte past the end",
     PackageVariant::kPatch,
     {kMagic, 3, 60, 40, 2},
     135,
     Truncated(PackageTable::kMetadataTable, 136),
     Truncated(PackageTable::kMetadataTable, 136)},
};

// Each header is checked twice with the same file size, so a difference between the two results
// can come from the rules alone.
TEST(PackageLayoutTest, ChecksHeaderAndTablesUnderEachReadersRules) {
    for (const TablesCase& c : kTablesCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckTables(c.header, c.variant, c.fileSize, kRebuildRules), c.rebuild);
        EXPECT_EQ(CheckTables(c.header, c.variant, c.fileSize, kViewRules), c.view);
    }
}

TEST(PackageLayoutTest, PlacesTheTables) {
    // The plain table follows the 16-byte header and ends at 16 + 60 = 76, with the metadata
    // ending at 116. The patch table follows 20 header bytes and two 8-byte items, at 36, and the
    // other positions move along to 96 and 136.
    const Header plain{kMagic, 3, 60, 40, 0}, patch{kMagic, 3, 60, 40, 2};
    EXPECT_EQ(TablePosition(plain, PackageVariant::kPlain), 16u);
    EXPECT_EQ(MetadataPosition(plain, PackageVariant::kPlain), 76u);
    EXPECT_EQ(MetadataEnd(plain, PackageVariant::kPlain), 116u);
    EXPECT_EQ(TablePosition(patch, PackageVariant::kPatch), 36u);
    EXPECT_EQ(MetadataPosition(patch, PackageVariant::kPatch), 96u);
    EXPECT_EQ(MetadataEnd(patch, PackageVariant::kPatch), 136u);
    // Past 32 bits the positions do not wrap.
    const Header far{kMagic, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // The ull suffix makes the expected sum 64 bits wide too; it comes to 38654705675, about nine
    // times what 32 bits can hold.
    EXPECT_EQ(MetadataEnd(far, PackageVariant::kPatch), 20 + 8 * 0xFFFFFFFFull + 0xFFFFFFFFull);
}

struct EntriesCase {
    const char* name;
    // An entry's length is the distance to the next offset, or to fileSize for the last one, so
    // these numbers describe the entries completely.
    std::vector<std::uint64_t> offsets;
    std::uint64_t metadataEnd;
    std::uint64_t fileSize;
    Problem rebuild;
    Problem view;
};

// The first fault in check order is expected, and the order shows where two faults meet. Offsets
// are all checked before any length: in the last case entry 0 is one byte too large, yet the fall
// at entry 2 is reported. An offset equal to the file size is accepted, as 200 of 200 shows, while
// 201 is past the end. A later offset inside the tables counts as a fall, because it is also below
// the one before it.
const EntriesCase kEntriesCases[] = {
    {"no entries", {}, 100, 100, None(), None()},
    {"rising", {100, 120, 150}, 100, 200, None(), None()},
    {"empty entries and one at the end", {100, 100, 200, 200}, 100, 200, None(), None()},
    {"gap after the tables", {140, 150}, 100, 200, None(), None()},
    // The rebuild puts the data behind the tables whatever the offsets say.
    {"first entry inside the tables",
     {50, 120},
     100,
     200,
     None(),
     Entry(Fault::kOffsetInTables, 0, 50)},
    {"first entry at offset 0", {0}, 100, 200, None(), Entry(Fault::kOffsetInTables, 0, 0)},
    {"falling",
     {100, 120, 110},
     100,
     200,
     Entry(Fault::kOffsetFalls, 2, 110),
     Entry(Fault::kOffsetFalls, 2, 110)},
    {"falling into the tables",
     {100, 120, 50},
     100,
     200,
     Entry(Fault::kOffsetFalls, 2, 50),
     Entry(Fault::kOffsetFalls, 2, 50)},
    {"inside the tables before a fall",
     {50, 120, 110},
     100,
     200,
     Entry(Fault::kOffsetFalls, 2, 110),
     Entry(Fault::kOffsetInTables, 0, 50)},
    {"past the end",
     {100, 201},
     100,
     200,
     Entry(Fault::kOffsetPastEnd, 1, 201),
     Entry(Fault::kOffsetPastEnd, 1, 201)},
    {"far past the end",
     {100, std::uint64_t{1} << 63},
     100,
     200,
     Entry(Fault::kOffsetPastEnd, 1, std::uint64_t{1} << 63),
     Entry(Fault::kOffsetPastEnd, 1, std::uint64_t{1} << 63)},
    {"first of two faults",
     {100, 90, 300},
     100,
     200,
     Entry(Fault::kOffsetFalls, 1, 90),
     Entry(Fault::kOffsetFalls, 1, 90)},

    // Entries larger than a buffer: only the rebuild, which passes them whole, refuses them.
    {"buffer-sized entries", {100, 100 + kMax}, 100, 100 + 2 * kMax, None(), None()},
    {"entry one byte larger than a buffer",
     {100, 101 + kMax},
     100,
     4 * kGiB,
     Entry(Fault::kEntryTooLarge, 0, kMax + 1),
     None()},
    {"last entry larger than a buffer",
     {100, 200},
     100,
     201 + kMax,
     Entry(Fault::kEntryTooLarge, 1, kMax + 1),
     None()},
    {"every offset before any length",
     {100, 101 + kMax, 50},
     100,
     4 * kGiB,
     Entry(Fault::kOffsetFalls, 2, 50),
     Entry(Fault::kOffsetFalls, 2, 50)},
};

TEST(PackageLayoutTest, ChecksEntryOffsetsUnderEachReadersRules) {
    for (const EntriesCase& c : kEntriesCases) {
        SCOPED_TRACE(c.name);
        // The rows are filled with 0xEE and just the offsets are set, so a check that took the
        // hash or the size word into account would meet junk and could miss the expected result.
        std::vector<std::uint8_t> table(c.offsets.size() * kEntrySize, 0xEE);
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            rpkgpatch::StoreLE64(table.data() + i * kEntrySize + kOffsetAt, c.offsets[i]);
        }
        const auto count = static_cast<std::uint32_t>(c.offsets.size());
        EXPECT_EQ(CheckEntries(table.data(), count, c.metadataEnd, c.fileSize, kRebuildRules),
                  c.rebuild);
        EXPECT_EQ(CheckEntries(table.data(), count, c.metadataEnd, c.fileSize, kViewRules), c.view);
    }
}

// The rule that tells the two readers apart, seen through them: the rebuild takes a first entry
// that starts inside the tables, the view refuses it.
TEST(PackageLayoutTest, RebuildTakesAFirstEntryInsideTheTablesAndTheViewRefusesIt) {
    using namespace rpkgtest;
    TempDir dir;
    // The request below stores pointers into these strings, so they have to outlive it.
    const std::string package = dir / "package", temp = dir / "package.tmp";
    TestPackage p;
    p.entries = {{1, "first", 0}, {2, "second", 0}};
    std::string bytes = BuildPackage(p);
    // A plain package has its table at 16, and two rows with no metadata end at 56. Offset 16 is
    // therefore inside the tables but still below entry 1's offset, 56 + 5 = 61, so the offsets
    // keep rising and the one broken rule is the view's.
    const std::uint64_t tableAt = TablePosition(p);
    SetLE64(bytes, tableAt + kOffsetAt, tableAt);  // entry 0 starts at its own table row
    WriteBytes(package, bytes);

    rpkgpatch::PackageInfo info;
    std::string problem;
    EXPECT_FALSE(rpkgpatch::ReadPackageInfo(package, PackageVariant::kPlain, info, problem));
    EXPECT_EQ(problem, "entry 0 has offset 16, before the end of the metadata table (56)");

    rpkgpatch::PatchRequest request{PackageVariant::kPlain, package.c_str(), nullptr, temp.c_str(),
                                    nullptr};
    request.dryRun = true;
    const rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(request, nullptr);
    // The rebuild's rules leave out the comparison with the tables, so it accepts entry 0 as the
    // range from 16 to 61, table rows included, and still counts both entries.
    EXPECT_EQ(r.status, rpkgpatch::PatchStatus::kDone) << r.message;
    EXPECT_EQ(r.entryCount, 2u);
}

}  // namespace
