// Loading the binary dictionary file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace rpkgpatch {
namespace {

using dicttest::BinaryDict;
using dicttest::BinaryDictFile;
using dicttest::BinaryRow;
using dicttest::DictRecord;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

// Copies by the stored length, not up to a NUL, so a wrong length shows up as a different string
// even where the bytes before the NUL agree.
std::string Text(const char* p, std::uint32_t n) {
    return std::string(p, n);
}

// The pool is allocated 4 bytes longer than poolCapacity. The strict bound applies to text +
// length, where the terminating NUL sits, so a text passes when its terminator is inside the
// allocation as well as its characters.
bool InsidePool(const MVTStringDict& dict, const char* text, std::uint32_t length) {
    return text >= dict.pool && text + length < dict.pool + dict.poolCapacity + 4;
}

// State after a refused binary load: both record pointers and the pool are null and the counters
// agree with that, so later edits start from zero capacity.
void ExpectEmpty(const MVTStringDict& dict) {
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.entryCapacity, 0u);
    EXPECT_EQ(dict.entries, nullptr);
    EXPECT_EQ(dict.entryStore, nullptr);
    EXPECT_EQ(dict.pool, nullptr);
    EXPECT_EQ(dict.poolCapacity, 0u);
    EXPECT_EQ(dict.poolUsed, 0u);
}

class DictBinary : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteBytes(dir / name, bytes);
        return dir / name;
    }
    TempDir dir;
};

TEST_F(DictBinary, LoadsRecordsAndTheirTexts) {
    // Keys are listed in ascending byte order because Find bisects the records as loaded. The
    // trailing CR LF in the last remark must survive, since a binary load takes texts by offset
    // and length and does not parse them.
    const std::vector<DictRecord> records = {
        {"", "empty key", ""}, {"apple", "\xc6\xbb\xb9\xfb", "fruit"}, {"pear", "", "r\r\n"}};
    const std::string bytes = BinaryDict(records);
    const std::string file = Write("dict.bin", bytes);
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromBINFileA(file.c_str()), 3u);
    EXPECT_STREQ(dict.path, file.c_str());
    EXPECT_EQ(dict.GetDataSize(), bytes.size());
    // Capacity and use both equal the size of the whole file, with header and record table counted
    // in, although the pool itself starts at the first text.
    EXPECT_EQ(dict.poolCapacity, bytes.size());
    EXPECT_EQ(dict.poolUsed, bytes.size());
    EXPECT_EQ(dict.entryCount, 3u);
    EXPECT_EQ(dict.entryCapacity, 3u);
    EXPECT_EQ(dict.entries, dict.entryStore);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const DictEntry& e = dict.entries[i];
        EXPECT_EQ(Text(e.eng, e.engLen), records[i].eng);
        EXPECT_EQ(Text(e.chi, e.chiLen), records[i].chi);
        EXPECT_EQ(Text(e.remark, e.remarkLen), records[i].remark);
        EXPECT_TRUE(InsidePool(dict, e.eng, e.engLen));
        EXPECT_TRUE(InsidePool(dict, e.chi, e.chiLen));
        EXPECT_TRUE(InsidePool(dict, e.remark, e.remarkLen));
    }
    // The texts are used where they lie: the pool starts with the first record's texts.
    EXPECT_EQ(dict.entries[0].eng, dict.pool);
    const DictEntry* found = dict.Find("apple");
    ASSERT_EQ(found, &dict.entries[1]);
    // Record 0 takes 1 byte for its empty key, 10 for "empty key" with its NUL and 1 for the empty
    // remark, 12 in all. "apple" and its NUL add 6, which puts this CHI text at pool offset 18.
    EXPECT_EQ(found->chi, dict.pool + 1 + std::strlen("empty key") + 1 + 1 + 6);
}

// A loaded dictionary has no spare room: one record in one slot, and poolUsed equal to
// poolCapacity. The first insertion therefore grows both, the records by 10000 to 10001 and the
// pool by the new text lengths (1 + 1 + 0) plus 0x10000C.
TEST_F(DictBinary, FirstEditsGrowPoolAndRecords) {
    const std::string bytes = BinaryDict({{"b", "2", ""}});
    const std::string file = Write("dict.bin", bytes);
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromBINFileA(file.c_str()), 1u);
    ASSERT_NE(dict.Insert("a", "1", ""), nullptr);
    EXPECT_EQ(dict.entryCapacity, 10001u);
    EXPECT_EQ(dict.poolCapacity, bytes.size() + 2 + 0x10000C);
    // The old record's pointers must follow the pool to its new place, or this would read the old
    // block.
    EXPECT_STREQ(dict.Find("b")->chi, "2");
}

// Result 0 here means "no records", not "refused". The data size of 8, the two header words, is
// what tells this from a failed load.
TEST_F(DictBinary, HeaderOnlyFileGivesAnEmptyDictionary) {
    std::string bytes;
    rpkgtest::PutLE32(bytes, 1);
    rpkgtest::PutLE32(bytes, 0);
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromBINFileA(Write("empty.bin", bytes).c_str()), 0u);
    EXPECT_EQ(dict.entryCount, 0u);
    EXPECT_EQ(dict.GetDataSize(), 8u);
    EXPECT_EQ(dict.Find(""), nullptr);
}

// A null name is turned down before the old contents are dropped, unlike a file that is opened and
// then found bad, which empties the object.
TEST_F(DictBinary, NullNameChangesNothing) {
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(dicttest::DictText({{"k", "v", ""}}).c_str()), 1u);
    EXPECT_EQ(dict.LoadFromBINFileA(nullptr), 0u);
    EXPECT_NE(dict.Find("k"), nullptr);
}

// The loader neither sorts the table nor refuses it for its order. Find relies on ascending keys,
// so a key out of place can be in entries and still not be found; whoever writes the file must
// sort it.
TEST_F(DictBinary, OutOfOrderRecordsLoadAsStored) {
    MVTStringDict dict;
    const std::string file = Write(
        "unsorted.bin",
        BinaryDict(
            {{"m", "1", ""}, {"c", "2", ""}, {"x", "3", ""}, {"a", "4", ""}, {"z", "5", ""}}));
    ASSERT_EQ(dict.LoadFromBINFileA(file.c_str()), 5u);
    EXPECT_STREQ(dict.entries[3].eng, "a");
    EXPECT_NE(dict.Find("x"), nullptr);
    EXPECT_EQ(dict.Find("a"), nullptr);  // the bisection goes right at "x" and misses it
}

TEST_F(DictBinary, TextEndingAtTheEndOfTheFileNeedsNoNul) {
    // The explicit length 8 keeps the bytes after the embedded NUL. The remark starts at 4 and
    // runs 4 bytes, so it ends exactly at the pool's end, and its terminator has to come from the
    // spare bytes behind the loaded data.
    const std::string pool("abc\0tail", 8);
    const std::string file = Write("tight.bin", BinaryDictFile({{0, 0, 4, 3, 3, 4}}, pool));
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromBINFileA(file.c_str()), 1u);
    EXPECT_STREQ(dict.entries[0].eng, "abc");
    EXPECT_EQ(dict.entries[0].eng, dict.entries[0].chi);  // texts may share bytes
    EXPECT_STREQ(dict.entries[0].remark, "tail");
}

// Files that must be refused: result 0 and an empty object, whatever it held before.
struct BadFile {
    // Becomes the suffix of the generated test name, so it must be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    std::string bytes;
};

// The count is written as given and need not match the bytes that follow, which lets a case claim
// a table the file does not hold.
std::string WithHeader(std::uint32_t format, std::uint32_t count, const std::string& rest = "") {
    std::string bytes;
    rpkgtest::PutLE32(bytes, format);
    rpkgtest::PutLE32(bytes, count);
    return bytes + rest;
}

class DictBinaryRefused : public ::testing::TestWithParam<BadFile> {};

// The object starts with a valid record, so the checks prove that the refused load cleared it and
// that it did not merely stay empty. The path still changes to the refused file's name.
TEST_P(DictBinaryRefused, LeavesAnEmptyObject) {
    TempDir dir;
    WriteBytes(dir / "bad.bin", GetParam().bytes);
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(dicttest::DictText({{"old", "1", ""}}).c_str()), 1u);
    EXPECT_EQ(dict.LoadFromBINFileA((dir / "bad.bin").c_str()), 0u);
    ExpectEmpty(dict);
    EXPECT_EQ(dict.Find("old"), nullptr);
    EXPECT_STREQ(dict.path, (dir / "bad.bin").c_str());
}

// Eight bytes: "abc" at 0 and "def" at 4, with NULs at 3 and 7. Without the length the string
// would stop at the first NUL.
const std::string kPool("abc\0def\0", 8);

// A row holds three offsets, then three lengths, for ENG, CHI and Remark00. Offset 9 lies past the
// 8 pool bytes even with length 0, and 4 + 5 = 9 runs past them. The huge length would wrap in 32
// bits, 4 + 0xFFFFFFFF = 3, and look valid. Length 2 at offset 0 ends on 'c', not on a NUL. With
// 24 bytes a row, 0x0AAAAAAA rows need 0xFFFFFFF0 bytes, which still fits 32 bits; 0xFFFFFFFF rows
// do not.
INSTANTIATE_TEST_SUITE_P(
    Files, DictBinaryRefused,
    ::testing::Values(
        BadFile{"FormatWordTwo", BinaryDictFile({{0, 0, 0, 3, 3, 3}}, kPool, 2)},
        BadFile{"TooShortForTheFormatWord", std::string("\x01\x00", 2)},
        BadFile{"OffsetPastThePool", BinaryDictFile({{0, 9, 0, 3, 0, 3}}, kPool)},
        BadFile{"TextRunsPastThePool", BinaryDictFile({{4, 4, 4, 5, 3, 3}}, kPool)},
        BadFile{"HugeLength", BinaryDictFile({{4, 4, 4, 0xFFFFFFFFu, 3, 3}}, kPool)},
        BadFile{"TextWithoutNulAtItsLength", BinaryDictFile({{0, 0, 0, 2, 3, 3}}, kPool)},
        // A table longer than the file: refused before anything is allocated for it.
        BadFile{"TableLongerThanTheFile", WithHeader(1, 0x0AAAAAAAu, std::string(24, '\0'))},
        BadFile{"TableSizeBeyond32Bits", WithHeader(1, 0xFFFFFFFFu)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DictBinary, MissingOrOversizedFileIsRefused) {
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromBINFileA((dir / "missing.bin").c_str()), 0u);
    ExpectEmpty(dict);
    // A valid header in a sparse file just over the limit.
    const std::string big = Write("big.bin", BinaryDict({{"a", "b", "c"}}));
    // Extending with truncate adds zero bytes and leaves the header, table and texts as they were,
    // so size is the one ground for refusal.
    ASSERT_EQ(::truncate(big.c_str(), MVTStringDict::kMaxTextSize + 1), 0);
    EXPECT_EQ(dict.LoadFromBINFileA(big.c_str()), 0u);
    ExpectEmpty(dict);
    // The limit is inclusive: the same file at exactly kMaxTextSize loads, and the zero bytes
    // count towards the data size.
    ASSERT_EQ(::truncate(big.c_str(), MVTStringDict::kMaxTextSize), 0);
    EXPECT_EQ(dict.LoadFromBINFileA(big.c_str()), 1u);
    EXPECT_EQ(dict.GetDataSize(), MVTStringDict::kMaxTextSize);
}

TEST_F(DictBinary, BareNameIsLookedUpInTheCurrentDirectory) {
    Write("here.bin", BinaryDict({{"k", "v", ""}}));
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    char here[4096];
    // The expected path is built from what getcwd reports after the change, because the temporary
    // directory's own name may go through a symbolic link.
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    MVTStringDict dict;
    EXPECT_EQ(dict.LoadFromBINFileA("here.bin"), 1u);
#ifdef _WIN32
    EXPECT_EQ(std::string(dict.path), std::string(here) + "\\here.bin");
#else
    EXPECT_EQ(std::string(dict.path), std::string(here) + "/here.bin");
#endif
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(DictBinary, ShorterTextDoesNotOverwriteASharedText) {
    // Both records' CHI texts are the same bytes; shortening one must leave the other intact.
    const std::string pool("a\0b\0shared chi\0", 15);
    // Both rows point their CHI at offset 4, length 10, and their empty remarks at the NUL at
    // offset 1. "new" is shorter than "shared chi" and would normally be written over it; here it
    // has to go elsewhere.
    const std::string file =
        Write("shared.bin", BinaryDictFile({{0, 4, 1, 1, 10, 0}, {2, 4, 1, 1, 10, 0}}, pool));
    MVTStringDict dict;
    ASSERT_EQ(dict.LoadFromBINFileA(file.c_str()), 2u);
    ASSERT_EQ(dict.entries[0].chi, dict.entries[1].chi);
    EXPECT_EQ(dict.SetChi(0, "new"), 1);
    EXPECT_STREQ(dict.entries[0].chi, "new");
    EXPECT_STREQ(dict.entries[1].chi, "shared chi");
    EXPECT_EQ(dict.entries[1].chiLen, 10u);

    // Texts laid out one after another share nothing: shorter texts are written in place.
    MVTStringDict plain;
    ASSERT_EQ(
        plain.LoadFromBINFileA(Write("plain.bin", BinaryDict({{"k", "long text", ""}})).c_str()),
        1u);
    // Taken before the edit, so that the comparison below can tell an in-place write from a move
    // to free space.
    char* chi = plain.entries[0].chi;
    EXPECT_EQ(plain.SetChi(0, "short"), 1);
    EXPECT_EQ(plain.entries[0].chi, chi);
}

}  // namespace
}  // namespace rpkgpatch
