// The dictionary's patch steps as the patch run asks them: a file the verdict finds errors in, or
// that leaves every record out, is refused after the listener heard each error or note; and the
// dictionary the call loaded is refused, naming the file, when it is not the text that was
// judged or does not parse cleanly.
#include "translation/patch_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpkgpatch/package_patcher.h"
#include "support/dict_builder.h"
#include "support/test_files.h"

namespace {

using rpkg::cli::KeptNotices;
using rpkg::cli::NoticeKind;
using rpkg::cli::PatchDictionary;
using rpkg::cli::PatchOptions;
using rpkg::cli::Status;
using rpkgpatch::dicttest::DictRecord;
using rpkgtest::TempDir;

// Two records out of the lookups' order: one error, of the records the lookups never reach.
const std::vector<DictRecord> kUnsorted = {{"b key", "b text", ""}, {"a key", "a text", ""}};
const std::vector<DictRecord> kSorted = {{"a key", "a text", ""}, {"b key", "b text", ""}};

struct ReadCase {
    const char* name;
    const char* file;
    std::string bytes;
    // What the run's listener hears before the refusal, in order, and what the first says.
    std::vector<NoticeKind> heard;
    const char* first;
    const char* refusal;  // in the failure's message
};

class PatchDictionaryReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PatchDictionaryReads, TellsWhatItFoundBeforeTheRefusal) {
    const ReadCase& c = GetParam();
    TempDir dir;
    PatchOptions o;
    o.dict = dir / c.file;
    rpkgtest::WriteBytes(o.dict, c.bytes);
    PatchDictionary dictionary;
    KeptNotices heard;
    const Status read = dictionary.Read(o, heard);
    ASSERT_FALSE(read.ok());
    std::vector<NoticeKind> kinds;
    for (const auto& n : heard.notices) kinds.push_back(n.kind);
    EXPECT_EQ(kinds, c.heard);
    ASSERT_FALSE(heard.notices.empty());
    EXPECT_NE(heard.notices.front().text.find(c.first), std::string::npos)
        << heard.notices.front().text;
    const std::string refusal = read.failure().Message();
    EXPECT_NE(refusal.find(o.dict), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchDictionaryReads,
    ::testing::Values(ReadCase{"unsorted",
                               "tr.txt",
                               rpkgpatch::dicttest::DictText(kUnsorted),
                               {NoticeKind::kError},
                               "error: ",
                               "; nothing was changed. Sort it with: rpkg dict sort"},
                      ReadCase{"one_key_twice",
                               "twice.csv",
                               "key,translation\nk,a\nk,b\n",
                               {NoticeKind::kError},
                               "error: ",
                               "1 error (1 of records the lookups never reach)"},
                      ReadCase{
                          "untranslated",
                          "t.csv",
                          "key,translation\nk,\n",
                          {NoticeKind::kNote},
                          "t.csv: 1 row with an empty translation left out",
                          "holds no translated records, so there is nothing to install from it"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct AcceptCase {
    const char* name;
    // The load as the call reports it, of the judged file of `size` bytes holding 2 records.
    rpkgpatch::DictionaryLoad (*load)(std::uint64_t size);
    const char* says;  // empty: accepted
};

class PatchDictionaryAccepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(PatchDictionaryAccepts, RefusesALoadThatIsNotTheCleanTextJudged) {
    const AcceptCase& c = GetParam();
    TempDir dir;
    PatchOptions o;
    o.dict = dir / "tr.txt";
    const std::string text = rpkgpatch::dicttest::DictText(kSorted);
    rpkgtest::WriteBytes(o.dict, text);
    PatchDictionary dictionary;
    KeptNotices heard;
    ASSERT_TRUE(dictionary.Read(o, heard).ok());
    const Status accepted = dictionary.Accept(o, c.load(text.size()));
    if (c.says[0] == '\0') {
        EXPECT_TRUE(accepted.ok()) << accepted.failure().Message();
        return;
    }
    ASSERT_FALSE(accepted.ok());
    EXPECT_EQ(accepted.failure().subject, o.dict);
    EXPECT_NE(accepted.failure().Message().find(c.says), std::string::npos)
        << accepted.failure().Message();
}

rpkgpatch::DictionaryLoad Loaded(std::uint64_t size) {
    rpkgpatch::DictionaryLoad load;
    load.present = true;
    load.fileBytes = size;
    load.textBytes = size;
    load.parseResult = 2;
    return load;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchDictionaryAccepts,
    ::testing::Values(
        AcceptCase{"as_judged", Loaded, ""},
        AcceptCase{"empty",
                   [](std::uint64_t size) {
                       rpkgpatch::DictionaryLoad load = Loaded(size);
                       load.fileBytes = load.textBytes = 0;
                       return load;
                   },
                   "is empty"},
        AcceptCase{"grown", [](std::uint64_t size) { return Loaded(size + 1); },
                   "changed while rpkg read it"},
        AcceptCase{"nul_inside",
                   [](std::uint64_t size) {
                       rpkgpatch::DictionaryLoad load = Loaded(size);
                       load.textBytes = 7;
                       return load;
                   },
                   "holds a NUL byte at offset 7, where the dictionary's text ends (rpkg dict "
                   "check "}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return std::string(info.param.name); });

}  // namespace
