// The entries rpkg extract writes: hashes as users type them, the name suggested for a typo, the
// entries a command line chooses (movies, all, entries without data or of a hash seen before),
// and targets that exist refused before anything is written.
#include "install/extract_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

using rpkg::cli::ChooseEntries;
using rpkg::cli::EntryChoice;
using rpkgpatch::EntryInfo;
using rpkgpatch::EntryKind;

TEST(ParseEntryHashTest, TakesTheFormsUsersType) {
    struct Case {
        const char* word;
        bool parsed;
        std::uint64_t hash;
    };
    // The 0x in front and the h at the end are both optional, in either case, also together, but
    // at least one digit must be left between them. Leading zeros may be missing. Sixteen F fill
    // the 64 bits; a seventeenth digit is refused, not cut off.
    const Case cases[] = {
        {"00000000DEADBEEFh", true, 0xDEADBEEF},
        {"deadbeef", true, 0xDEADBEEF},
        {"0xDEADBEEF", true, 0xDEADBEEF},
        {"0XdeadbeefH", true, 0xDEADBEEF},
        {"0x0h", true, 0},
        {"FFFFFFFFFFFFFFFF", true, ~std::uint64_t{0}},
        {"", false, 0},
        {"h", false, 0},
        {"0x", false, 0},
        {"1FFFFFFFFFFFFFFFF", false, 0},
        {"DEADBEEG", false, 0},
        {"DEAD BEEF", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted case expects this value, so 0x0h proves that a 0 was really stored. After a
        // refusal the hash is not looked at.
        std::uint64_t hash = 12345;
        EXPECT_EQ(rpkg::cli::ParseEntryHash(c.word, hash), c.parsed) << c.word;
        if (c.parsed) {
            EXPECT_EQ(hash, c.hash) << c.word;
        }
    }
}

// A package's entries: a movie of hash A, a data entry B, an empty entry C, and the movie's hash
// again.
rpkgpatch::PackageInfo Entries() {
    rpkgpatch::PackageInfo info;
    auto add = [&](std::uint64_t hash, EntryKind kind, std::uint64_t length) {
        EntryInfo e;
        // The index is the entry's place in the list, which the tests below compare and the notes
        // name: the repeated movie is entry 3.
        e.index = static_cast<std::uint32_t>(info.entries.size());
        e.hash = hash;
        e.kind = kind;
        e.dataLength = length;
        info.entries.push_back(e);
    };
    add(0xDEADBEEF, EntryKind::kMovie, 100);
    add(0xB, EntryKind::kData, 10);
    add(0xC, EntryKind::kEmpty, 0);
    add(0xDEADBEEF, EntryKind::kMovie, 50);
    return info;
}

TEST(NearestEntryNameTest, SuggestsANameAFewDigitsAway) {
    const rpkgpatch::PackageInfo info = Entries();
    // The word typed here lacks the eight leading zeros as well as the last digit, yet the movie
    // is still near enough. The name comes back as 16 upper-case digits and h.
    EXPECT_EQ(rpkg::cli::NearestEntryName(info, "DEADBEEh"), "00000000DEADBEEFh");
    EXPECT_EQ(rpkg::cli::NearestEntryName(info, "00000000DEADBEFFh"), "00000000DEADBEEFh");
    EXPECT_EQ(rpkg::cli::NearestEntryName(info, "sound.wav"), "");
}

TEST(ChooseEntriesTest, ChoosesOneEntryPerHashWithData) {
    const rpkgpatch::PackageInfo info = Entries();
    const std::string dup =
        "entry 3 has the hash 00000000DEADBEEFh of an earlier entry; the file holds the earlier "
        "one's data";
    const std::string empty =
        "1 entry has no data and was left out (an empty file would "
        "replace nothing)";
    struct Case {
        const char* what;
        EntryChoice choice;
        std::vector<std::uint32_t> entries;
        std::vector<std::string> notes;
    };
    // The parts of a choice are the hashes typed, all movies, and all entries. The result is in
    // the package's order, not the order asked for: B with the movies gives 0, then 1. Entry 3
    // would need the same file name as entry 0, so it yields a note instead, and only one even
    // when the hash is typed twice. A choice that leaves only an empty entry succeeds with an
    // empty list.
    const Case cases[] = {
        {"a hash", {{"deadbeef"}, false, false}, {0}, {dup}},
        {"the same hash twice", {{"DEADBEEFh", "0xdeadbeef"}, false, false}, {0}, {dup}},
        {"a hash and the movies", {{"B"}, true, false}, {0, 1}, {dup}},
        {"everything", {{}, false, true}, {0, 1}, {dup, empty}},
        {"only an empty entry", {{"C"}, false, false}, {}, {empty}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chosen = ChooseEntries("game.pkg", info, c.choice);
        ASSERT_TRUE(chosen.ok()) << chosen.failure().Message();
        std::vector<std::uint32_t> indices;
        for (const EntryInfo* e : chosen->entries) indices.push_back(e->index);
        EXPECT_EQ(indices, c.entries);
        EXPECT_EQ(chosen->notes, c.notes);
    }

    // One unknown word refuses the whole choice, although B exists. DEADBEEh does read as a hash,
    // one that no entry has, and a near name is offered; sound.wav below is no hash and gets no
    // suggestion.
    const auto unknown = ChooseEntries("game.pkg", info, {{"B", "DEADBEEh"}, false, false});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.failure().Message(),
              "game.pkg: \"DEADBEEh\" is the hash of no entry; did you mean 00000000DEADBEEFh? "
              "(rpkg list game.pkg shows the entries)");
    const auto word = ChooseEntries("game.pkg", info, {{"sound.wav"}, false, false});
    ASSERT_FALSE(word.ok());
    EXPECT_EQ(word.failure().Message(),
              "game.pkg: \"sound.wav\" is not a hash (16 hex digits and h) (rpkg list game.pkg "
              "shows the entries)");
}

TEST(TargetsAreFreeTest, NamesTheFirstFileThatExistsAndCountsTheOthers) {
    const rpkgpatch::PackageInfo info = Entries();
    const std::vector<const EntryInfo*> chosen = {&info.entries[0], &info.entries[1]};
    rpkgtest::TempDir dir;
    EXPECT_TRUE(rpkg::cli::TargetsAreFree(dir.path(), chosen).ok());
    rpkgtest::WriteBytes(dir / "000000000000000Bh", "old");
    const auto one = rpkg::cli::TargetsAreFree(dir.path(), chosen);
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.failure().Message(),
              dir / "000000000000000Bh" + ": exists already; pass --force to replace the files");
    rpkgtest::WriteBytes(dir / "00000000DEADBEEFh", "old");
    // The file named is the first in the order of the chosen entries, not the first that was
    // written: the movie comes before B, which is now only counted.
    const auto two = rpkg::cli::TargetsAreFree(dir.path(), chosen);
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.failure().Message(), dir / "00000000DEADBEEFh" +
                                           ": exists already (and 1 more of the 2 files); pass "
                                           "--force to replace the files");
}

TEST(MakeFolderTest, MakesTheParentsAndRefusesAFile) {
    rpkgtest::TempDir dir;
    EXPECT_TRUE(rpkg::cli::MakeFolder(dir / "a/b/c").ok());
    EXPECT_TRUE(rpkgtest::Exists(dir / "a/b/c"));
    // A folder that is there already is a success, so extracting into it again is not stopped
    // here.
    EXPECT_TRUE(rpkg::cli::MakeFolder(dir / "a/b/c").ok());
    rpkgtest::WriteBytes(dir / "file", "x");
    const auto file = rpkg::cli::MakeFolder(dir / "file");
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.failure().Message(), dir / "file" + ": is not a folder; the output must be one");
    const auto under = rpkg::cli::MakeFolder(dir / "file/sub");
    ASSERT_FALSE(under.ok());
    // The parent is a file, so the creation itself fails. The reason is checked only for being
    // there; its text is left open.
    EXPECT_EQ(under.failure().what, "cannot create the folder");
    EXPECT_FALSE(under.failure().reason.empty());
}

}  // namespace
