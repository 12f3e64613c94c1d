// The patch call on packages built in memory: the rebuilt bytes against the reference model,
// the console texts, the progress calls, and what happens to the call's files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "package/host_console.h"
#include "package/messages.h"
#include "package/progress_line.h"
#include "rpkgpatch/package_patcher.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using rpkgpatch::PackageVariant;
using rpkgpatch::PatchStatus;
using namespace rpkgtest;

// Hears the call as the host's entry points do: a progress line before each entry, and the
// fatal line formed from the result of a call that stopped.
struct Recorder : rpkgpatch::PatchObserver {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    std::vector<std::string> progress;
    std::string console;  // everything but the progress lines
    void OnEntry(std::uint32_t i, std::uint32_t n) override {
        entries.emplace_back(i, n);
        char line[rpkgpatch::kProgressLineSize];
        progress.emplace_back(line,
                              static_cast<std::size_t>(rpkgpatch::FormatProgressLine(line, i, n)));
    }
};

// Plays the host's part: runs the patch, then appends the fatal line formed from the result. For a
// finished call that line is empty, which is why the rebuild tests expect an empty console. Text
// is appended, so two calls on one recorder leave both messages in order.
rpkgpatch::PatchResult PatchAsHost(const rpkgpatch::PatchRequest& req, Recorder& rec) {
    rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(req, &rec);
    rec.console += rpkgpatch::FatalConsoleLine(r);
    return r;
}

// Gives each test its own temporary folder with fixed names for the package, replacement folder,
// temporary file and dictionary. Lay writes the input, Run patches it, and the path methods let a
// test inspect what is left.
class PatcherTest : public ::testing::Test {
  protected:
    std::string Package() const { return dir / "game.pc_rpkg"; }
    std::string Folder() const { return dir / "replace"; }
    std::string Temp() const { return dir / "game.tmp"; }
    std::string Dict() const { return dir / "dict.txt"; }

    // The map is keyed by entry hash, from which the replacement's file name is formed. The folder
    // is made just when it is absent, so a test can lay several packages in turn; replacement
    // files from an earlier call stay.
    void Lay(const std::string& packageBytes,
             const std::map<std::uint64_t, std::string>& replacements = {}) {
        WriteBytes(Package(), packageBytes);
        if (!Exists(Folder())) MakeDir(Folder());
        for (const auto& r : replacements)
            WriteBytes(Folder() + "/" + ReplacementName(r.first), r.second);
        WriteBytes(Dict(), "no records here");
    }

    rpkgpatch::PatchResult Run(PackageVariant variant) {
        rpkgpatch::PatchRequest req;
        req.variant = variant;
        // The request holds bare char pointers, so these strings need names that live until the
        // call returns; c_str() of a temporary would dangle after its statement.
        const std::string package = Package(), folder = Folder(), temp = Temp(), dict = Dict();
        req.packagePath = package.c_str();
        req.replacementFolder = folder.c_str();
        req.tempPath = temp.c_str();
        req.dictPath = dict.c_str();
        return PatchAsHost(req, recorder);
    }

    // Nothing written, created or deleted.
    void ExpectUntouched(const std::string& packageBytes) {
        EXPECT_EQ(ReadBytes(Package()), packageBytes);
        EXPECT_FALSE(Exists(Temp()));
        EXPECT_TRUE(Exists(Dict()));
        EXPECT_TRUE(Exists(Folder()));
    }

    TempDir dir;
    Recorder recorder;
};

// One row of the parameterised test. The name becomes part of the test's name, so it must be
// unique and hold just letters, digits and underscores.
struct RebuildCase {
    const char* name;
    TestPackage package;
    std::map<std::uint64_t, std::string> replacements;
};

// The size is the number stored in the entry's table row, separate from the length of the data. It
// defaults to 0 even when there is data.
TestEntry Entry(std::uint64_t hash, std::string data, std::uint32_t size = 0) {
    return TestEntry{hash, std::move(data), size};
}

// Each package gives its variant, entries, metadata, patch list and gap bytes, in that order. The
// expected bytes come from ExpectedRebuild, so a new row states just its input.
std::vector<RebuildCase> RebuildCases() {
    std::vector<RebuildCase> cases;
    cases.push_back({"empty_plain", {PackageVariant::kPlain, {}, "", "", ""}, {}});
    cases.push_back({"empty_patch_with_list",
                     {PackageVariant::kPatch, {}, MetadataWithFxfg(32, 0), "ABCDEFGH12345678", ""},
                     {}});
    cases.push_back({"patch_variant_no_list",
                     {PackageVariant::kPatch, {Entry(1, "one"), Entry(2, "two!")}, "meta", "", ""},
                     {}});
    // Stored sizes and real lengths disagree here: 500 bytes carry size 77, and the last entry's
    // 26 bytes carry size 3. Lengths taken from the size field would cut both; they have to come
    // from the next entry's offset, or from the end of the file for the last entry.
    cases.push_back(
        {"entries_sizes_kept",
         {PackageVariant::kPlain,
          {Entry(0x1F, "hello", 5), Entry(0xFFFFFFFFFFFFFFFFull, std::string(500, 'x'), 77),
           Entry(3, "last entry runs to the end", 3)},
          MetadataWithFxfg(40, 7),
          "",
          ""},
         {}});
    cases.push_back({"gap_after_metadata_dropped",
                     {PackageVariant::kPlain, {Entry(5, "data")}, "md", "", "GAPGAPGAP"},
                     {}});
    // Data lengths 0, 3, 0 and 0 give offsets 0, 0, 3 and 3 relative to the first. Equal
    // neighbours therefore mean an empty entry, not a fault, and the last two entries sit exactly
    // at the end of the file.
    cases.push_back({"empty_entries_share_offsets",
                     {PackageVariant::kPatch,
                      {Entry(1, ""), Entry(2, "abc"), Entry(3, ""), Entry(4, "")},
                      "",
                      "PATCHLST",
                      ""},
                     {{1, "replacement for an empty entry is not used"}, {4, "nor here"}}});
    // Entry 10 shrinks from 500 bytes to 10, so the offsets after it have to move. Entry 11 has no
    // file, while entry 12 has one that exists but holds zero bytes.
    cases.push_back(
        {"replacements",
         {PackageVariant::kPlain,
          {Entry(10, std::string(500, 'a'), 500), Entry(11, "keep"), Entry(12, "zero-size file")},
          MetadataWithFxfg(16, 0),
          "",
          ""},
         {{10, "0123456789"}, {12, ""}}});
    // The explicit length 16 keeps the zero bytes, at which a plain literal would end. The literal
    // is split after \x08 because the hex escape would swallow the a that follows. The second
    // entry has 3 bytes, fewer than the four-character tag, so looking for the tag must respect
    // the entry's length.
    cases.push_back({"movie_without_dictionary_copied",
                     {PackageVariant::kPlain,
                      {Entry(7,
                             std::string("CRID\0\0\0\x08"
                                         "abcdefgh",
                                         16),
                             16),
                       Entry(8, "CRI")},
                      "",
                      "",
                      ""},
                     {}});
    // A record that would run past the table's end is not patched; of two, the first is.
    std::string twoRecords = MetadataWithFxfg(64, 3);
    // Puts a second full record at offset 30: the tag, eight zero bytes and four value bytes, 16
    // in all. The first starts at 3 and ends at 19, so the two do not overlap.
    twoRecords.replace(30, 16, std::string("FXFG\0\0\0\0\0\0\0\0\xC9\x77\x05\x00", 16));
    cases.push_back({"fxfg_first_of_two", {PackageVariant::kPlain, {}, twoRecords, "", ""}, {}});
    // The tag starts at 4 and a record takes 16 bytes, so it would end at 20 in a table of 16. Its
    // value would begin exactly where the table stops.
    std::string tail("0123FXFG\0\0\0\0\0\0\0\0", 16);
    cases.push_back({"fxfg_past_end_not_patched", {PackageVariant::kPlain, {}, tail, "", ""}, {}});
    std::string otherValue = MetadataWithFxfg(20, 1);
    // With the record at offset 1, its value starts 12 bytes further on, at 13. Changing that byte
    // leaves the tag intact, so the tag alone must not trigger the patch.
    otherValue[13] = '\x78';
    cases.push_back(
        {"fxfg_other_value_not_patched", {PackageVariant::kPlain, {}, otherValue, "", ""}, {}});
    return cases;
}

// GoogleTest finds this function by argument-dependent lookup and prints the name for a failing
// row; without it the object would be dumped as raw bytes.
void PrintTo(const RebuildCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuildTest : public PatcherTest, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(RebuildTest, MatchesTheModel) {
    const RebuildCase& c = GetParam();
    Lay(BuildPackage(c.package), c.replacements);
    // The call needs the package's own variant, since a patch header is 20 bytes long and a plain
    // one 16.
    const rpkgpatch::PatchResult result = Run(c.package.variant);
    ASSERT_EQ(result.status, PatchStatus::kDone) << result.message;
    EXPECT_EQ(ReadBytes(Package()), ExpectedRebuild(c.package, c.replacements));
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_FALSE(Exists(Dict()));
    // The folder goes only when it is empty; the call deletes no replacement file.
    EXPECT_EQ(Exists(Folder()), !c.replacements.empty());
    // The rebuilt file has taken the package's place by now, so the size on disk is what the call
    // should have counted.
    EXPECT_EQ(result.bytesWritten, ReadBytes(Package()).size());
    EXPECT_EQ(recorder.entries.size(), c.package.entries.size());
    EXPECT_EQ(recorder.console, "");
}

INSTANTIATE_TEST_SUITE_P(Packages, RebuildTest, ::testing::ValuesIn(RebuildCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatcherTest, ProgressCallsAndLines) {
    TestPackage p{PackageVariant::kPlain,
                  {Entry(1, "a"), Entry(2, "b"), Entry(3, "c"), Entry(4, "d")},
                  "",
                  "",
                  ""};
    Lay(BuildPackage(p));
    ASSERT_TRUE(Run(PackageVariant::kPlain).ok());
    // The index counts from 0 and the call comes before the entry is handled, so four entries give
    // 0 to 3 and the index does not reach the count.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> calls = {
        {0, 4}, {1, 4}, {2, 4}, {3, 4}};
    EXPECT_EQ(recorder.entries, calls);
    const std::string progress = "\r\xBD\xF8\xB6\xC8\xA3\xBA";  // "\r进度："
    // The percentage is index over count: 1/4 gives 25.00, and the last line stops at 75.00. The
    // leading carriage return lets a console overwrite the line before.
    const std::vector<std::string> lines = {
        progress + "00000000 / 00000004,0.00%", progress + "00000001 / 00000004,25.00%",
        progress + "00000002 / 00000004,50.00%", progress + "00000003 / 00000004,75.00%"};
    EXPECT_EQ(recorder.progress, lines);
}

TEST_F(PatcherTest, ProgressPercentUsesSinglePrecisionCount) {
    // 1/3 of a count stored as a float first: 33.33, and the last line never reaches 100.
    std::vector<TestEntry> entries;
    for (int i = 0; i < 3; ++i) entries.push_back(Entry(i + 1, "x"));
    Lay(BuildPackage({PackageVariant::kPlain, entries, "", "", ""}));
    ASSERT_TRUE(Run(PackageVariant::kPlain).ok());
    ASSERT_EQ(recorder.progress.size(), 3u);
    // The comma and the percent sign fix both ends of the number, so 133.33 would not match.
    EXPECT_NE(recorder.progress[1].find(",33.33%"), std::string::npos);
    EXPECT_NE(recorder.progress[2].find(",66.67%"), std::string::npos);
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    PatchStatus status;
    const char* console;
};

TEST_F(PatcherTest, HeaderChecksWriteNothing) {
    std::string badCount = BuildPackage(
        {PackageVariant::kPlain, {Entry(1, "a"), Entry(2, "b"), Entry(3, "c")}, "", "", ""});
    // Three rows of 20 bytes make 60, so 59 is one byte short of the count.
    SetLE32(badCount, 8, 59);
    std::string count2table41 =
        BuildPackage({PackageVariant::kPlain, {Entry(1, "a"), Entry(2, "b")}, "", "", ""});
    // Two rows need 40 bytes. Whole division of 41 by 20 still gives 2, so a check made by
    // dividing would accept this header; the product has to match exactly.
    SetLE32(count2table41, 8, 41);
    // GKPX and twelve zero bytes fill the 16 bytes of a plain header, so that row fails on the
    // magic and not on its length. The next two files are too short to hold four bytes of magic
    // and get the same answer.
    const std::vector<HeaderCase> cases = {
        {"wrong magic", "GKPX" + std::string(12, '\0'), PatchStatus::kBadMagic,
         rpkgpatch::messages::kBadMagicMessage},
        {"short file", "GKP", PatchStatus::kBadMagic, rpkgpatch::messages::kBadMagicMessage},
        {"empty file", "", PatchStatus::kBadMagic, rpkgpatch::messages::kBadMagicMessage},
        {"count 3, table 59", badCount, PatchStatus::kCountMismatch,
         rpkgpatch::messages::kCountMismatchMessage},
        {"count 2, table 41", count2table41, PatchStatus::kCountMismatch,
         rpkgpatch::messages::kCountMismatchMessage},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per row keeps files left by one row from satisfying or spoiling the checks
        // of the next.
        TempDir fresh;
        WriteBytes(fresh / "p", c.bytes);
        WriteBytes(fresh / "d", "dict");
        MakeDir(fresh / "f");
        const std::string p = fresh / "p", f = fresh / "f", t = fresh / "t", d = fresh / "d";
        Recorder rec;
        rpkgpatch::PatchRequest req{PackageVariant::kPlain, p.c_str(), f.c_str(), t.c_str(),
                                    d.c_str()};
        const rpkgpatch::PatchResult r = PatchAsHost(req, rec);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(rec.console, c.console);
        EXPECT_TRUE(rec.entries.empty());
        EXPECT_EQ(ReadBytes(p), c.bytes);
        EXPECT_FALSE(Exists(t));
        EXPECT_TRUE(Exists(d));
        EXPECT_TRUE(Exists(f));
    }
}

TEST_F(PatcherTest, MissingOrNullPackageIsABadHeader) {
    MakeDir(Folder());
    WriteBytes(Dict(), "d");
    EXPECT_EQ(Run(PackageVariant::kPatch).status, PatchStatus::kBadMagic);
    // Left at its defaults, the request has a null package path, which must give the same answer
    // as the missing file above.
    rpkgpatch::PatchRequest req;
    EXPECT_EQ(PatchAsHost(req, recorder).status, PatchStatus::kBadMagic);
    EXPECT_EQ(recorder.console, std::string(rpkgpatch::messages::kBadMagicMessage) +
                                    rpkgpatch::messages::kBadMagicMessage);
    EXPECT_TRUE(Exists(Dict()));
}

// A table that runs past the end of the file describes a truncated package: refused before
// anything is written, naming the table, so that a header of a few bytes cannot make a package
// of gigabytes.
TEST_F(PatcherTest, TablesPastTheEndAreATruncatedPackage) {
    // Each row damages the header of a well-formed package and states which table the refusal must
    // name, both in the result and on the console.
    struct Case {
        const char* name;
        PackageVariant variant;
        std::function<void(std::string&)> corrupt;
        rpkgpatch::PackageTable table;
        const char* named;  // in the console line
    };
    // The rows keep a bare pointer into this string, so it must outlive them.
    const std::string tableName = "\xD7\xD3\xCE\xC4\xBC\xFE\xD0\xC5\xCF\xA2\xB1\xED";
    // The metadata really has 10 bytes. The patch list is counted in items of 8 bytes: 0x0FFFFFF0
    // of them make 0x7FFFFF80 bytes, just under 2 GiB, so the row fails on the file's end and not
    // for being out of reach. The last row keeps 18 of 20 header bytes, which cuts the patch count
    // at offset 16.
    const std::vector<Case> cases = {
        {"metadata claims 40 bytes of 10", PackageVariant::kPlain,
         [](std::string& b) { SetLE32(b, 12, 40); }, rpkgpatch::PackageTable::kMetadataTable,
         "\xD0\xC5\xCF\xA2\xCA\xFD\xBE\xDD\xB1\xED"},
        {"metadata claims 1 GiB", PackageVariant::kPlain,
         [](std::string& b) { SetLE32(b, 12, 0x40000000u); },
         rpkgpatch::PackageTable::kMetadataTable, "\xD0\xC5\xCF\xA2\xCA\xFD\xBE\xDD\xB1\xED"},
        {"100 million entries", PackageVariant::kPlain,
         [](std::string& b) {
             // Both fields change together: 100,000,000 rows of 20 bytes are 2,000,000,000, so the
             // count check passes and the end of the file is what refuses the package.
             SetLE32(b, 4, 100000000u);
             SetLE32(b, 8, 2000000000u);
         },
         rpkgpatch::PackageTable::kEntryTable, tableName.c_str()},
        {"patch list of 2 GiB", PackageVariant::kPatch,
         [](std::string& b) { SetLE32(b, 16, 0x0FFFFFF0u); }, rpkgpatch::PackageTable::kPatchList,
         "\xB2\xB9\xB6\xA1\xC1\xD0\xB1\xED"},
        {"header cut", PackageVariant::kPatch, [](std::string& b) { b.resize(18); },
         rpkgpatch::PackageTable::kHeader, "\xCE\xC4\xBC\xFE\xCD\xB7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = BuildPackage({c.variant, {}, "0123456789", "", ""});
        c.corrupt(bytes);
        Lay(bytes);
        Recorder rec;
        const std::string package = Package(), folder = Folder(), temp = Temp(), dict = Dict();
        rpkgpatch::PatchRequest req{c.variant, package.c_str(), folder.c_str(), temp.c_str(),
                                    dict.c_str()};
        const rpkgpatch::PatchResult r = PatchAsHost(req, rec);
        EXPECT_EQ(r.status, PatchStatus::kTruncatedPackage) << r.message;
        // For a truncated package the fault index carries the table's enum value, not an entry
        // number.
        EXPECT_EQ(r.faultIndex, static_cast<std::uint32_t>(c.table));
        EXPECT_NE(r.message.find(rpkgpatch::PackageTableName(c.table)), std::string::npos)
            << r.message;
        EXPECT_NE(rec.console.find(c.named), std::string::npos);
        EXPECT_TRUE(rec.entries.empty());
        ExpectUntouched(bytes);
    }
}

TEST_F(PatcherTest, NullFolderMeansNoReplacements) {
    TestPackage p{PackageVariant::kPlain, {Entry(1, "data")}, "", "", ""};
    // A replacement for entry 1 exists, but the request does not name its folder, so the expected
    // package is built without it.
    Lay(BuildPackage(p), {{1, "replacement"}});
    rpkgpatch::PatchRequest req;
    const std::string package = Package(), temp = Temp(), dict = Dict();
    req.packagePath = package.c_str();
    req.tempPath = temp.c_str();
    req.dictPath = dict.c_str();
    ASSERT_TRUE(PatchAsHost(req, recorder).ok());
    EXPECT_EQ(ReadBytes(Package()), ExpectedRebuild(p));
    EXPECT_TRUE(Exists(Folder() + "/" + ReplacementName(1)));
}

TEST_F(PatcherTest, NullDictionaryPathIsNoDictionary) {
    TestPackage p{PackageVariant::kPlain, {Entry(1, "data")}, "", "", ""};
    Lay(BuildPackage(p));
    rpkgpatch::PatchRequest req;
    const std::string package = Package(), folder = Folder(), temp = Temp();
    req.packagePath = package.c_str();
    req.replacementFolder = folder.c_str();
    req.tempPath = temp.c_str();
    ASSERT_TRUE(PatchAsHost(req, recorder).ok());
    EXPECT_EQ(ReadBytes(Package()), ExpectedRebuild(p));
    // The request does not name this dictionary, so a finished call must leave it, unlike one
    // whose path was given.
    EXPECT_TRUE(Exists(Dict()));
}

TEST_F(PatcherTest, ReplacementPathThatWouldBeCutNamesNoFile) {
    // A folder whose path leaves no room for the 17-character file name within 1023 characters.
    std::string folder = dir.path();
    // Adds folders until the path, a slash and 17 characters exceed 1023. From 805 characters, one
    // step gives 805 + 1 + 200 = 1006, and 1006 + 18 = 1024, one too many. Names of at most 200
    // characters stay within the usual limit of 255, and each level is made before the next needs
    // it.
    while (folder.size() + 1 + 17 <= 1023) {
        folder += "/" + std::string(std::min<std::size_t>(200, 1023 - folder.size()), 'd');
        MakeDir(folder);
    }
    TestPackage p{PackageVariant::kPlain, {Entry(1, "original")}, "", "", ""};
    WriteBytes(Package(), BuildPackage(p));
    // The file does exist at its full path, so finding the original data in the package shows that
    // the over-long path was not used.
    WriteBytes(folder + "/" + ReplacementName(1), "replacement");
    const std::string package = Package(), temp = Temp();
    rpkgpatch::PatchRequest req{PackageVariant::kPlain, package.c_str(), folder.c_str(),
                                temp.c_str(), nullptr};
    ASSERT_TRUE(PatchAsHost(req, recorder).ok());
    EXPECT_EQ(ReadBytes(Package()), ExpectedRebuild(p));
}

TEST_F(PatcherTest, ReadOnlyTemporaryFileInTheWayIsOverwritten) {
    TestPackage p{PackageVariant::kPlain, {Entry(1, "data")}, "", "", ""};
    Lay(BuildPackage(p));
    WriteBytes(Temp(), "stale temporary file");
    // Mode 0444 stops an ordinary user from opening the file for writing; a superuser is not held
    // back by it.
    chmod(Temp().c_str(), 0444);
    ASSERT_TRUE(Run(PackageVariant::kPlain).ok());
    EXPECT_EQ(ReadBytes(Package()), ExpectedRebuild(p));
}

// Paths that would destroy their own input are refused before anything is written.
TEST_F(PatcherTest, SelfDestroyingPathsAreRefused) {
    TestPackage p{PackageVariant::kPlain, {Entry(1, "data")}, "", "", ""};
    const std::string bytes = BuildPackage(p);
    Lay(bytes);
    // Links give the same file a second path. Comparing the path texts would miss them, so the
    // check has to compare the files themselves.
    ASSERT_EQ(link(Package().c_str(), (dir / "hardlink").c_str()), 0);
    ASSERT_EQ(symlink(Dict().c_str(), (dir / "dictlink").c_str()), 0);
    struct Case {
        const char* name;
        std::string temp, dict;
        const char* console;
    };
    const std::vector<Case> cases = {
        {"temp is the package", Package(), Dict(), rpkgpatch::messages::kUnsafeTempMessage},
        {"temp is the package by a hard link", dir / "hardlink", Dict(),
         rpkgpatch::messages::kUnsafeTempMessage},
        {"temp is the dictionary", Dict(), Dict(), rpkgpatch::messages::kUnsafeTempMessage},
        {"temp is the dictionary by a symlink", dir / "dictlink", Dict(),
         rpkgpatch::messages::kUnsafeTempMessage},
        {"dictionary is the package", Temp(), Package(), rpkgpatch::messages::kUnsafeDictMessage},
        {"dictionary is the package by a link", Temp(), dir / "hardlink",
         rpkgpatch::messages::kUnsafeDictMessage},
    };
    // The rows share one set of files, which works because a refused call changes nothing; the
    // checks at the end of each pass confirm that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        const std::string package = Package(), folder = Folder();
        rpkgpatch::PatchRequest req{PackageVariant::kPlain, package.c_str(), folder.c_str(),
                                    c.temp.c_str(), c.dict.c_str()};
        const rpkgpatch::PatchResult r = PatchAsHost(req, rec);
        // Where the dictionary path leads to the package, the dictionary is what gets refused; in
        // the other rows it is the temporary path.
        EXPECT_EQ(r.status, c.dict == Package() || c.dict == dir / "hardlink"
                                ? PatchStatus::kUnsafeDictPath
                                : PatchStatus::kUnsafeTempPath);
        EXPECT_EQ(rec.console, c.console);
        EXPECT_EQ(ReadBytes(Package()), bytes);
        EXPECT_TRUE(Exists(Dict()));
        EXPECT_FALSE(Exists(Temp()));
    }
}

TEST_F(PatcherTest, MalformedPackagesAreRefusedBeforeAnythingIsWritten) {
    TestPackage p{
        PackageVariant::kPatch, {Entry(1, "aaaa"), Entry(2, "bbbb"), Entry(3, "cc")}, "m", "", ""};
    const std::string good = BuildPackage(p);
    // A table row is 20 bytes with its offset at byte 8. row1 belongs to the second entry and row2
    // to the third.
    const std::size_t row1 = TablePosition(p) + 20, row2 = row1 + 20;
    struct Case {
        const char* name;
        std::function<void(std::string&)> corrupt;
        PatchStatus status;
        std::string console;
    };
    // An offset equal to the one before means an empty entry, so the first row goes one lower; an
    // offset equal to the file size is also valid, so the second goes one higher. A patch count of
    // 0x20000000 times 8 is 2^32, which is 0 in 32 bits. For 0x0FFFFFFE the list takes 0x7FFFFFF0
    // bytes, and the 20-byte header brings the table position to 0x80000004, past the largest
    // signed 32-bit value.
    const std::vector<Case> cases = {
        {"decreasing offsets",
         [&](std::string& b) { SetLE64(b, row2 + 8, GetLE64(b, row1 + 8) - 1); },
         PatchStatus::kBadEntryOffset, rpkgpatch::messages::kBadOffsetMessage},
        {"offset beyond the end", [&](std::string& b) { SetLE64(b, row2 + 8, b.size() + 1); },
         PatchStatus::kBadEntryOffset, rpkgpatch::messages::kBadOffsetMessage},
        {"huge offset", [&](std::string& b) { SetLE64(b, row2 + 8, ~0ull); },
         PatchStatus::kBadEntryOffset, rpkgpatch::messages::kBadOffsetMessage},
        {"metadata size beyond a buffer", [](std::string& b) { SetLE32(b, 12, 0xFFFFFFF0u); },
         PatchStatus::kTablesOutOfReach, rpkgpatch::messages::kTablesTooLargeMessage},
        {"patch count beyond a buffer", [](std::string& b) { SetLE32(b, 16, 0x20000000u); },
         PatchStatus::kTablesOutOfReach, rpkgpatch::messages::kTablesTooLargeMessage},
        {"table position wraps", [](std::string& b) { SetLE32(b, 16, 0x0FFFFFFEu); },
         PatchStatus::kTablesOutOfReach, rpkgpatch::messages::kTablesTooLargeMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.corrupt(bytes);
        TempDir fresh;
        const std::string pk = fresh / "p", f = fresh / "f", t = fresh / "t", d = fresh / "d";
        WriteBytes(pk, bytes);
        WriteBytes(d, "dict");
        MakeDir(f);
        Recorder rec;
        rpkgpatch::PatchRequest req{PackageVariant::kPatch, pk.c_str(), f.c_str(), t.c_str(),
                                    d.c_str()};
        const rpkgpatch::PatchResult r = PatchAsHost(req, rec);
        EXPECT_EQ(r.status, c.status) << r.message;
        // The fatal line names the entry where one is at fault.
        const std::string prefix(c.console.substr(0, c.console.find('%')));
        // Compares just the text before the first percent sign, because the offset message has
        // places to fill in. For a text without one, find returns npos and the whole text serves
        // as the prefix.
        EXPECT_EQ(rec.console.compare(0, prefix.size(), prefix), 0) << rec.console;
        EXPECT_TRUE(rec.entries.empty());
        EXPECT_EQ(ReadBytes(pk), bytes);
        EXPECT_FALSE(Exists(t));
        EXPECT_TRUE(Exists(d));
    }
}

TEST_F(PatcherTest, BadOffsetMessageNamesEntryAndOffset) {
    TestPackage p{PackageVariant::kPlain, {Entry(1, "aaaa"), Entry(2, "bb")}, "", "", ""};
    std::string bytes = BuildPackage(p);
    // A header of 16, one row of 20 and 8 more lead to the second entry's offset at byte 44. The
    // value is above 2^32, so a message that printed 32 bits of it would show 3755744309.
    SetLE64(bytes, 16 + 20 + 8, 12345678901ull);
    Lay(bytes);
    const rpkgpatch::PatchResult r = Run(PackageVariant::kPlain);
    // Messages number entries from 0, so the second entry is entry 1.
    EXPECT_NE(r.message.find("entry 1"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("12345678901"), std::string::npos) << r.message;
    // The literal is split because the hex escape would otherwise take the digit 1 as part of
    // itself.
    EXPECT_NE(recorder.console.find("\xB5\xDA"
                                    "1\xB8\xF6"),
              std::string::npos);  // "第1个"
    EXPECT_NE(recorder.console.find("12345678901"), std::string::npos);
}

// Records the call first, then fails at the second entry, when the first has already been handled
// and there is partial work to clean up.
struct ThrowingObserver : Recorder {
    void OnEntry(std::uint32_t i, std::uint32_t n) override {
        Recorder::OnEntry(i, n);
        if (i == 1) throw std::bad_alloc();
    }
};

TEST_F(PatcherTest, AnExceptionInsideTheCallKeepsThePackage) {
    TestPackage p{PackageVariant::kPlain, {Entry(1, "aaaa"), Entry(2, "bb")}, "", "", ""};
    const std::string bytes = BuildPackage(p);
    Lay(bytes);
    ThrowingObserver thrower;
    const std::string package = Package(), folder = Folder(), temp = Temp(), dict = Dict();
    rpkgpatch::PatchRequest req{PackageVariant::kPlain, package.c_str(), folder.c_str(),
                                temp.c_str(), dict.c_str()};
    const rpkgpatch::PatchResult r = PatchAsHost(req, thrower);
    // The exception must not leave PatchPackage. It becomes a status, and the checks below show
    // that the temporary file is gone and the inputs remain.
    EXPECT_EQ(r.status, PatchStatus::kInternalError);
    EXPECT_EQ(thrower.console, rpkgpatch::messages::kInternalErrorMessage);
    ExpectUntouched(bytes);
}

TEST_F(PatcherTest, UnwritableTemporaryPathsKeepThePackage) {
    TestPackage p{PackageVariant::kPlain, {Entry(1, "data")}, "", "", ""};
    const std::string bytes = BuildPackage(p);
    Lay(bytes);
    // Two ways for the temporary file to fail: its parent folders do not exist, or the path is
    // itself a folder.
    const std::string missingDir = dir / "no/such/dir/t", aFolder = Folder();
    for (const std::string* temp : {&missingDir, &aFolder}) {
        Recorder rec;
        const std::string package = Package(), folder = Folder(), dict = Dict();
        rpkgpatch::PatchRequest req{PackageVariant::kPlain, package.c_str(), folder.c_str(),
                                    temp->c_str(), dict.c_str()};
        EXPECT_EQ(PatchAsHost(req, rec).status, PatchStatus::kTempWriteFailed);
        EXPECT_EQ(rec.console, rpkgpatch::messages::kTempWriteFailedMessage);
        EXPECT_EQ(ReadBytes(Package()), bytes);
        EXPECT_TRUE(Exists(Dict()));
        // In the second pass this folder is the temporary path, so cleaning up after the failure
        // must not remove it.
        EXPECT_TRUE(Exists(Folder()));
    }
    // The temporary path stays null here, and the call below has no observer either, so the
    // failure has to be reported through the result alone.
    rpkgpatch::PatchRequest nullTemp;
    const std::string package = Package(), dict = Dict();
    nullTemp.packagePath = package.c_str();
    nullTemp.dictPath = dict.c_str();
    EXPECT_EQ(rpkgpatch::PatchPackage(nullTemp, nullptr).status, PatchStatus::kTempWriteFailed);
    EXPECT_EQ(ReadBytes(Package()), bytes);
}

}  // namespace
