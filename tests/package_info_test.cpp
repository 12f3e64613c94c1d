// The read-only package view: entries and their data ranges as the patch call takes them, kinds,
// the layout checks that tell the variants apart, and single entries' data.
#include "rpkgpatch/package_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using rpkgpatch::EntryKind;
using rpkgpatch::PackageInfo;
using rpkgpatch::PackageVariant;
using namespace rpkgtest;

// The explicit length 8 matters: built from the bare literal, the string would stop at the first
// NUL and hold just "CRID". With the eight zero bytes appended the data is 16 bytes long, the
// length that the tests below rely on.
const std::string kMovie = std::string("CRID\0\0\0\x08", 8) + std::string(8, '\0');

// The entries hold 5, 0 and 16 bytes, and the numbers written into the tests depend on that. In
// the plain variant the 16-byte header is followed by three 20-byte rows up to 76 and 40 bytes of
// metadata up to 116, so without a gap the data starts at 116, 121 and 121 and the file ends at
// 137. Changing an entry or the metadata size here shifts the figures in both tables of broken
// cases.
TestPackage ThreeEntries(PackageVariant variant) {
    TestPackage p;
    p.variant = variant;
    p.metadata = MetadataWithFxfg(40, 8);
    // Sixteen bytes are two patch items of 8 bytes each. With the longer 20-byte header they move
    // the entry table from 16 to 36 and the end of the metadata from 116 to 136.
    if (variant == PackageVariant::kPatch) p.patchList = std::string(16, '\x5A');
    p.entries = {{0x1F, "hello", 77}, {0xABCDEF0123456789u, "", 0}, {0x42, kMovie, 0x80000010u}};
    return p;
}

// GoogleTest constructs a new fixture for each test, so each one gets its own folder and finds no
// package left by another.
class PackageInfoTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir / "game.pc_rpkg"; }
    TempDir dir;
};

TEST_F(PackageInfoTest, ReadsEntriesOfBothVariants) {
    for (PackageVariant variant : {PackageVariant::kPlain, PackageVariant::kPatch}) {
        TestPackage p = ThreeEntries(variant);
        p.gap = "gap";  // bytes between the metadata and the first entry belong to no entry
        const std::string bytes = BuildPackage(p);
        WriteBytes(Path(), bytes);

        PackageInfo info;
        std::string problem;
        ASSERT_TRUE(rpkgpatch::ReadPackageInfo(Path(), variant, info, problem)) << problem;
        EXPECT_EQ(info.fileSize, bytes.size());
        EXPECT_EQ(info.fileCount, 3u);
        EXPECT_EQ(info.patchCount, variant == PackageVariant::kPatch ? 2u : 0u);
        EXPECT_EQ(info.tablePosition, TablePosition(p));
        // Three rows of 20 bytes make the 60 and the metadata adds 40, which gives 116 for the
        // plain variant and 136 for the patch variant.
        EXPECT_EQ(info.metadataEnd, TablePosition(p) + 60 + 40);
        // This has to stop the test on a mismatch, because the lines below index the entries
        // directly.
        ASSERT_EQ(info.entries.size(), 3u);

        // The 3 is the length of "gap". Entry 0 starts where its offset says, at 119 or 139, and
        // not where the metadata ends.
        const std::uint64_t first = info.metadataEnd + 3;
        EXPECT_EQ(info.entries[0].hash, 0x1Fu);
        EXPECT_EQ(info.entries[0].offset, first);
        EXPECT_EQ(info.entries[0].dataLength, 5u);
        // The size word comes back as stored. It says 77 while the data is 5 bytes long, so the
        // length must have come from the distance to the next offset.
        EXPECT_EQ(info.entries[0].sizeWord, 77u);
        EXPECT_EQ(info.entries[0].kind, EntryKind::kData);
        EXPECT_EQ(info.entries[1].index, 1u);
        EXPECT_EQ(info.entries[1].offset, first + 5);
        // Entries 1 and 2 share an offset, and the zero distance between them is what makes entry
        // 1 empty.
        EXPECT_EQ(info.entries[1].dataLength, 0u);
        EXPECT_EQ(info.entries[1].kind, EntryKind::kEmpty);
        // No offset follows the last entry, so its length is measured to the end of the file.
        EXPECT_EQ(info.entries[2].dataLength, kMovie.size());
        EXPECT_EQ(info.entries[2].sizeWord, 0x80000010u);
        EXPECT_EQ(info.entries[2].kind, EntryKind::kMovie);
    }
}

TEST_F(PackageInfoTest, LastEntryRunsToTheEndOfTheFileWhateverItsSizeWord) {
    TestPackage p = ThreeEntries(PackageVariant::kPlain);
    // A size word that disagrees with the 16 bytes of data shows that it does not limit the last
    // entry.
    p.entries[2].size = 3;
    WriteBytes(Path(), BuildPackage(p) + "tail");
    PackageInfo info;
    std::string problem;
    ASSERT_TRUE(rpkgpatch::ReadPackageInfo(Path(), PackageVariant::kPlain, info, problem));
    // The 16 bytes of the movie and the 4 of "tail" give 20, not the 3 of the size word.
    EXPECT_EQ(info.entries[2].dataLength, kMovie.size() + 4);
}

// The tag needs all four bytes: "CRI" is too short, "CRIX" is long enough but differs in the last
// letter, and "CRID" with nothing behind it is already a movie.
TEST_F(PackageInfoTest, ShortDataIsNeverAMovie) {
    TestPackage p;
    p.entries = {{1, "CRI", 0}, {2, "CRIX", 0}, {3, "CRID", 0}};
    WriteBytes(Path(), BuildPackage(p));
    PackageInfo info;
    std::string problem;
    ASSERT_TRUE(rpkgpatch::ReadPackageInfo(Path(), PackageVariant::kPlain, info, problem));
    EXPECT_EQ(info.entries[0].kind, EntryKind::kData);
    EXPECT_EQ(info.entries[1].kind, EntryKind::kData);
    EXPECT_EQ(info.entries[2].kind, EntryKind::kMovie);
}

// A plain package with three entries; each case spoils it in one way.
struct BrokenCase {
    const char* name;
    // A null pointer means that no file is written at all. The lambdas in the tables capture
    // nothing, which is what lets them convert to this plain function pointer.
    void (*spoil)(std::string& bytes);
    // The plain cases look for this text inside the reported problem, while the patch cases
    // compare it with the whole message.
    const char* problem;
};

// Positions refer to the 137-byte plain package: the entry count is at byte 4, the table size at
// 8, the metadata size at 12, and the offset of row i at 16 + 20 * i + 8. Each case has to pass
// the checks that come before its own. "table past end" therefore sets 9 entries together with 180
// bytes, since a table size that did not match would be reported as a count problem first.
// Likewise 117 lies past the metadata end, 116, but below entry 1's 121, so it is purely a fall.
const BrokenCase kBrokenCases[] = {
    {"missing file", nullptr, "cannot open it"},
    {"short header", [](std::string& b) { b.resize(10); }, "fewer than the 16-byte header"},
    {"magic", [](std::string& b) { b[3] = 'X'; }, "does not begin with \"GKPR\""},
    {"count", [](std::string& b) { SetLE32(b, 8, 59); },
     "gives 3 entries but an entry table of 59"},
    {"table past end", [](std::string& b) { SetLE32(b, 4, 9), SetLE32(b, 8, 180); },
     "entry table (bytes 16 to 196) runs past the end"},
    {"metadata past end", [](std::string& b) { SetLE32(b, 12, 100000); },
     "metadata table (bytes 76 to 100076) runs past the end"},
    {"offset before metadata end", [](std::string& b) { SetLE64(b, 16 + 8, 100); },
     "entry 0 has offset 100, before the end of the metadata table (116)"},
    {"decreasing", [](std::string& b) { SetLE64(b, 16 + 40 + 8, 117); },
     "entry 2 has offset 117, below the offset of entry 1 (121)"},
    {"beyond end", [](std::string& b) { SetLE64(b, 16 + 40 + 8, 5000); },
     "entry 2 has offset 5000, beyond the end of the file"},
};

TEST_F(PackageInfoTest, RefusesInconsistentLayouts) {
    TestPackage p = ThreeEntries(PackageVariant::kPlain);
    const std::string good = BuildPackage(p);
    for (const BrokenCase& c : kBrokenCases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so the faults do not add up.
        std::string bytes = good;
        if (c.spoil != nullptr) {
            c.spoil(bytes);
            WriteBytes(Path(), bytes);
        }
        PackageInfo info;
        std::string problem;
        EXPECT_FALSE(rpkgpatch::ReadPackageInfo(Path(), PackageVariant::kPlain, info, problem));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // Removing the file keeps the case that writes none independent of its place in the table;
        // otherwise it could find the package of the case before it.
        std::remove(Path().c_str());
    }
}

// Cases the plain table above cannot show: the patch variant's own header and patch list, and
// positions past 32 bits.
const BrokenCase kBrokenPatchCases[] = {
    {"short patch header", [](std::string& b) { b.resize(18); },
     "it holds 18 bytes, fewer than the 20-byte header"},
    {"patch list past end", [](std::string& b) { SetLE32(b, 16, 1000); },
     "its entry table (bytes 8020 to 8080) runs past the end of the file (157 bytes)"},
    {"entry table past 32 bits", [](std::string& b) { SetLE32(b, 16, 0x1FFFFFFF); },
     "its entry table would end at 4294967368, beyond what the package's 32-bit positions reach"},
    {"metadata past end", [](std::string& b) { SetLE32(b, 12, 181); },
     "its metadata table (bytes 96 to 277) runs past the end of the file (157 bytes)"},
    {"decreasing", [](std::string& b) { SetLE64(b, 36 + 20 + 8, 100); },
     "entry 1 has offset 100, below the offset of entry 0 (136)"},
};

TEST_F(PackageInfoTest, RefusesInconsistentPatchLayouts) {
    const std::string good = BuildPackage(ThreeEntries(PackageVariant::kPatch));
    // The expected messages contain this size, so it is checked first: 20 header + 16 patch list +
    // 60 rows + 40 metadata + 21 data = 157. The other figures follow from the same layout. A
    // patch count of 1000 puts the table at 20 + 8000 = 8020, and 0x1FFFFFFF items end it at 20 +
    // 4294967288 + 60 = 4294967368.
    ASSERT_EQ(good.size(), 157u);
    for (const BrokenCase& c : kBrokenPatchCases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        // There is no null check here, unlike in the plain test, so a row added to this table must
        // have a spoil function.
        c.spoil(bytes);
        WriteBytes(Path(), bytes);
        PackageInfo info;
        std::string problem;
        EXPECT_FALSE(rpkgpatch::ReadPackageInfo(Path(), PackageVariant::kPatch, info, problem));
        EXPECT_EQ(problem, c.problem);
        // Detection gives the same reason.
        EXPECT_EQ(rpkgpatch::DetectVariant(Path()).patchProblem, c.problem);
    }
}

// Small entries' tags are seen through blocks read ahead; whatever lies where a block ends,
// every kind must be the one the entry's first bytes give.
TEST_F(PackageInfoTest, TellsKindsOfManyEntriesWhereverTheirTagsLie) {
    const std::string crid = "CRID";
    // Cuts the head or pads it with 'x' to exactly n bytes. A movie head cut to 1 to 3 bytes loses
    // part of its tag and must then count as plain data.
    auto sized = [](std::string head, std::size_t n) {
        head.resize(n, 'x');
        return head;
    };
    TestPackage p;
    // Blocks are read at entries 0 and 3. Entry 2's tag is the last four bytes of the first;
    // entry 5's tag straddles the end of the second, so it needs a block of its own.
    p.entries.push_back({0, sized(crid, 100), 0});
    p.entries.push_back({1, sized("CRIX", 65432), 0});  // large: its tag lies in the block
    p.entries.push_back({2, sized(crid, 10), 0});
    p.entries.push_back({3, sized(crid, 10), 0});
    p.entries.push_back({4, sized("CRIX", 65524), 0});
    p.entries.push_back({5, sized(crid, 10), 0});
    // The fixed seed produces the same package in each run, so a failing entry number can be
    // reproduced.
    std::uint64_t random = 12345;
    auto next = [&random](std::uint64_t n) {
        // Unsigned arithmetic wraps modulo 2^64, which this generator relies on. The shift below
        // drops the low bits, which repeat after short periods in generators of this kind.
        random = random * 6364136223846793005u + 1442695040888963407u;
        return (random >> 33) % n;
    };
    for (std::uint64_t k = 6; k < 3000; ++k) {
        std::size_t n;
        // The sizes mix entries with no data, entries around the length of the tag, and ones large
        // enough to skip past much of a block, so that tags land at many positions relative to the
        // block ends. With k starting at 6, hashes keep matching entry indexes.
        switch (next(10)) {
            case 0:
                n = 0;
                break;
            case 1:
                n = 1 + next(4);  // 1 to 4 bytes
                break;
            case 2:
                n = 4096 + next(70000);  // own tag read
                break;
            default:
                n = 4 + next(5000);
                break;
        }
        std::string head = next(3) == 0 ? crid : std::string("ABCD");
        p.entries.push_back({k, sized(head.substr(0, n), n), 0});
    }
    WriteBytes(Path(), BuildPackage(p));

    PackageInfo info;
    std::string problem;
    ASSERT_TRUE(rpkgpatch::ReadPackageInfo(Path(), PackageVariant::kPlain, info, problem))
        << problem;
    ASSERT_EQ(info.entries.size(), p.entries.size());
    std::size_t movies = 0;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const std::string& data = p.entries[i].data;
        // For data shorter than four bytes, compare looks at what is there, so "CRI" is unequal to
        // "CRID" and stays plain data.
        const EntryKind expected = data.empty() ? EntryKind::kEmpty
                                   : data.compare(0, 4, crid) == 0 && data.size() >= 4
                                       ? EntryKind::kMovie
                                       : EntryKind::kData;
        EXPECT_EQ(info.entries[i].kind, expected) << "entry " << i << " of " << data.size();
        movies += expected == EntryKind::kMovie;
    }
    // Guards against a package with hardly any movies, where the loop above would prove little. A
    // third of the entries get the tag and over four fifths of those are long enough to keep it,
    // so roughly 800 are expected.
    EXPECT_GT(movies, 500u);
    // Confirms that the hand-made entries lie where the block comment above needs them. 100 +
    // 65432 = 65532, so entry 2's tag fills bytes 65532 to 65535 after entry 0; 10 + 65524 =
    // 65534, so entry 5's tag crosses 65536 after entry 3.
    EXPECT_EQ(info.entries[0].offset + 65532, info.entries[2].offset);
    EXPECT_EQ(info.entries[3].offset + 65534, info.entries[5].offset);
}

// Fields are compared one by one, so a field added to either struct goes unnoticed until it is
// listed here. The entry counts are compared before the loop, which keeps the index valid for both
// vectors.
bool SameInfo(const PackageInfo& a, const PackageInfo& b) {
    if (a.path != b.path || a.variant != b.variant || a.fileSize != b.fileSize ||
        a.fileCount != b.fileCount || a.tableSize != b.tableSize ||
        a.metadataSize != b.metadataSize || a.patchCount != b.patchCount ||
        a.tablePosition != b.tablePosition || a.metadataPosition != b.metadataPosition ||
        a.metadataEnd != b.metadataEnd || a.entries.size() != b.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const rpkgpatch::EntryInfo &x = a.entries[i], &y = b.entries[i];
        if (x.index != y.index || x.hash != y.hash || x.offset != y.offset ||
            x.dataLength != y.dataLength || x.sizeWord != y.sizeWord || x.kind != y.kind) {
            return false;
        }
    }
    return true;
}

// Detection that reads the package it detects must give what DetectVariant and ReadPackageInfo
// give apart.
TEST_F(PackageInfoTest, DetectsAndReadsInOnePass) {
    TestPackage empty;  // no entries and no patch items: both headers fit
    empty.variant = PackageVariant::kPatch;
    const struct {
        const char* name;
        std::string bytes;  // empty: no file
        // True where exactly one variant fits, since detection can choose a layout to read only
        // then.
        bool read;
    } cases[] = {
        {"plain", BuildPackage(ThreeEntries(PackageVariant::kPlain)), true},
        {"patch", BuildPackage(ThreeEntries(PackageVariant::kPatch)), true},
        {"both fit", BuildPackage(empty), false},
        {"neither fits", "GKPR" + std::string(40, '\xEE'), false},
        {"missing file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the missing-file case would find the package written by the case before it.
        std::remove(Path().c_str());
        if (!c.bytes.empty()) WriteBytes(Path(), c.bytes);
        const rpkgpatch::VariantDetection apart = rpkgpatch::DetectVariant(Path());

        rpkgpatch::VariantDetection d;
        // Stale values go into the outputs so that a call which leaves them untouched fails the
        // comparisons below.
        d.plainProblem = "stale";
        PackageInfo info;
        info.fileCount = 99;
        std::string problem = "stale";
        EXPECT_EQ(rpkgpatch::DetectAndReadPackageInfo(Path(), d, info, problem), c.read);
        // The problem is empty even when the call returns false. A caller learns why nothing was
        // read from the detection result, not from this string.
        EXPECT_EQ(problem, "");
        EXPECT_EQ(d.plainFits, apart.plainFits);
        EXPECT_EQ(d.patchFits, apart.patchFits);
        EXPECT_EQ(d.plainProblem, apart.plainProblem);
        EXPECT_EQ(d.patchProblem, apart.patchProblem);
        if (!c.read) continue;
        PackageInfo alone;
        ASSERT_TRUE(rpkgpatch::ReadPackageInfo(
            Path(), d.plainFits ? PackageVariant::kPlain : PackageVariant::kPatch, alone, problem));
        EXPECT_TRUE(SameInfo(info, alone));
    }
}

// Read with the wrong header, each package contradicts itself. The plain one has entry 0's hash
// 0x1F where a patch count would be, and 31 items of 8 bytes would run to 268 in a file of 137.
// The patch one has patch list bytes where the plain layout expects entry 0's offset, giving a
// value far beyond the end.
TEST_F(PackageInfoTest, DetectsTheVariantWhoseLayoutFits) {
    for (PackageVariant variant : {PackageVariant::kPlain, PackageVariant::kPatch}) {
        WriteBytes(Path(), BuildPackage(ThreeEntries(variant)));
        const rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(Path());
        EXPECT_EQ(d.plainFits, variant == PackageVariant::kPlain) << d.plainProblem;
        EXPECT_EQ(d.patchFits, variant == PackageVariant::kPatch) << d.patchProblem;
        EXPECT_FALSE((variant == PackageVariant::kPlain ? d.patchProblem : d.plainProblem).empty());
    }
}

TEST_F(PackageInfoTest, EmptyPackageFitsBothVariantsAndGarbageNeither) {
    // No entries and no patch items: both headers read as a valid, empty package.
    TestPackage p;
    // The patch form is needed because its header is the longer one: 20 bytes also satisfy the
    // 16-byte plain header, but not the other way round.
    p.variant = PackageVariant::kPatch;
    WriteBytes(Path(), BuildPackage(p));
    rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(Path());
    EXPECT_TRUE(d.plainFits);
    EXPECT_TRUE(d.patchFits);

    // The magic is right, so the refusal comes from the fields. Count and table size are both
    // 0xEEEEEEEE, whereas the size would have to be 20 times the count.
    WriteBytes(Path(), "GKPR" + std::string(40, '\xEE'));
    d = rpkgpatch::DetectVariant(Path());
    EXPECT_FALSE(d.plainFits);
    EXPECT_FALSE(d.patchFits);
}

TEST_F(PackageInfoTest, ReadsOneEntrysData) {
    TestPackage p = ThreeEntries(PackageVariant::kPatch);
    WriteBytes(Path(), BuildPackage(p));
    PackageInfo info;
    std::string problem;
    ASSERT_TRUE(rpkgpatch::ReadPackageInfo(Path(), PackageVariant::kPatch, info, problem));
    for (const rpkgpatch::EntryInfo& e : info.entries) {
        rpkgpatch::ByteBuffer data;
        ASSERT_TRUE(rpkgpatch::ReadEntryData(info, e, data, problem)) << problem;
        // The length is passed explicitly because the movie data contains NUL bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data), data.length),
                  p.entries[e.index].data);
    }

    // The file went away after its table was read.
    std::remove(Path().c_str());
    rpkgpatch::ByteBuffer data;
    // The view keeps no file open, so reading an entry depends on the package still being at its
    // path.
    EXPECT_FALSE(rpkgpatch::ReadEntryData(info, info.entries[0], data, problem));
    EXPECT_EQ(problem, "cannot open it");
}

// One open file serves reads of any entry at any offset inside its data, and nothing beyond it.
TEST_F(PackageInfoTest, ReadsPiecesOfEntriesThroughOneOpenFile) {
    TestPackage p = ThreeEntries(PackageVariant::kPlain);
    WriteBytes(Path(), BuildPackage(p));
    PackageInfo info;
    std::string problem;
    ASSERT_TRUE(rpkgpatch::ReadPackageInfo(Path(), PackageVariant::kPlain, info, problem));
    rpkgpatch::PackageReader reader;
    ASSERT_TRUE(reader.Open(info, problem)) << problem;
    // The file goes away: what is open stays readable.
    std::remove(Path().c_str());

    // A read of no bytes is fine at the very end of an entry (offset 5 of 5) but not past it (17
    // of 16). In the last case offset plus length wraps in 64 bits to exactly 16, the length of
    // entry 2, so a check that merely compared that sum with the length would let it through.
    const struct {
        std::uint32_t entry;
        std::uint64_t offset;
        std::uint32_t n;
        const char* problem;  // null: the read succeeds
    } cases[] = {
        {0, 0, 5, nullptr},
        {0, 1, 3, nullptr},
        {2, 4, 4, nullptr},
        {2, 0, 16, nullptr},
        {0, 5, 0, nullptr},
        {1, 0, 0, nullptr},
        {0, 3, 3, "bytes 3 to 6 lie outside the 5 bytes of entry 0"},
        {1, 0, 1, "bytes 0 to 1 lie outside the 0 bytes of entry 1"},
        {2, 17, 0, "bytes 17 to 17 lie outside the 16 bytes of entry 2"},
        {2, 0xFFFFFFFFFFFFFFF0u, 32, "lie outside the 16 bytes of entry 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + " at " + std::to_string(c.offset));
        // The filler makes bytes that a read failed to deliver visible in the comparison.
        std::string got(c.n, '?');
        problem.clear();
        const bool ok = reader.Read(info.entries[c.entry], c.offset, &got[0], c.n, problem);
        if (c.problem == nullptr) {
            ASSERT_TRUE(ok) << problem;
            // substr accepts a start equal to the length, so the empty read at the end of entry 0
            // compares with an empty string instead of throwing.
            EXPECT_EQ(got, p.entries[c.entry].data.substr(c.offset, c.n));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }

    rpkgpatch::PackageReader missing;
    EXPECT_FALSE(missing.Open(info, problem));
    EXPECT_EQ(problem, "cannot open it");
}

TEST(EntryFitsABufferTest, RefusesEntriesLargerThanABuffer) {
    rpkgpatch::EntryInfo e;
    e.index = 4;
    std::string problem;
    // The limit itself, 2147483629 bytes, is still accepted; one byte more is refused.
    e.dataLength = rpkgpatch::ByteBuffer::kMaxLength;
    EXPECT_TRUE(rpkgpatch::EntryFitsABuffer(e, problem));
    e.dataLength += 1;
    EXPECT_FALSE(rpkgpatch::EntryFitsABuffer(e, problem));
    EXPECT_EQ(problem, "entry 4 holds 2147483630 bytes, more than one entry can hold");
}

// Small hashes are padded with zeros to 16 digits, and the trailing h stays lowercase.
TEST(ReplacementFileNameTest, SixteenUppercaseHexDigitsAndH) {
    EXPECT_EQ(rpkgpatch::ReplacementFileName(0x1F), "000000000000001Fh");
    EXPECT_EQ(rpkgpatch::ReplacementFileName(0xABCDEF0123456789u), "ABCDEF0123456789h");
}

}  // namespace
