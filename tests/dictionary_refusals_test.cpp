// The refusals the translation layer returns for a dictionary text and a translation file: the
// one refusal of a text the patch call does not parse cleanly (whichever command read it), the
// byte-order mark that contradicts --encoding, and the records that share a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpkgpatch/dict_text_writer.h"
#include "translation/dictionaries.h"
#include "translation/exchange_files.h"

namespace {

using rpkg::cli::DictRecordText;
using rpkg::cli::Failure;
using rpkg::cli::LoadedDictionary;
using rpkg::cli::Status;

std::string OneRecord() {
    std::string text = rpkgpatch::DictTextHeader();
    rpkgpatch::AppendDictTextRecord(text, 0, "key", "text", "");
    return text + std::string(rpkgpatch::DictTextEndLine());
}

const std::string kTellsMore = " (rpkg dict check d.txt tells more)";

// Parsed as the patch call parses it, then judged: what is refused, in the words every command
// says it in (the start and the end of the words; a parse error's own middle is the parser's).
TEST(DictionaryRefusalTest, ATextThatDoesNotParseCleanlyIsRefusedInOneWording) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::string whatStarts, whatEnds;
    };
    const Case cases[] = {
        {"a clean record", OneRecord(), true, "", ""},
        {"a NUL byte after the records", OneRecord() + std::string("\0more", 5), false,
         "holds a NUL byte at offset " + std::to_string(OneRecord().size()) +
             ", where the dictionary's text ends",
         kTellsMore},
        // The NUL is said before the parse, which stopped there and found nothing.
        {"a NUL byte before any record", std::string("x\0y", 3), false,
         "holds a NUL byte at offset 1,", kTellsMore},
        {"no entry marker", "no markers", false,
         "holds no records (no \"zelkt_res_No.\" entry marker at the start of a line)", kTellsMore},
        {"a record without its end markers", "\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nk\r\n",
         false, "cannot be parsed: ", kTellsMore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedDictionary d;
        ASSERT_TRUE(rpkg::cli::ParseDictionaryText("d.txt", c.text, d).ok());
        const Status refused = rpkg::cli::RefuseUnparsed("d.txt", d);
        ASSERT_EQ(refused.ok(), c.ok);
        if (c.ok) continue;
        const Failure& f = refused.failure();
        EXPECT_EQ(f.subject, "d.txt");
        EXPECT_EQ(f.what.compare(0, c.whatStarts.size(), c.whatStarts), 0) << f.what;
        ASSERT_GE(f.what.size(), c.whatEnds.size());
        EXPECT_EQ(f.what.substr(f.what.size() - c.whatEnds.size()), c.whatEnds) << f.what;
        EXPECT_TRUE(f.reason.empty());
        // The same judgement from the parse's bare results, as a caller that loaded the text
        // itself has them.
        const Status again =
            rpkg::cli::RefuseUnparsed("d.txt", d.nulAt, d.loaded, d.dict->LastParseError());
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.failure().Message(), f.Message());
    }
}

TEST(DictionaryRefusalTest, AnEmptyOrOversizedTextIsRefusedBeforeTheParse) {
    LoadedDictionary d;
    const Status empty = rpkg::cli::ParseDictionaryText("d.txt", "", d);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.failure().Message(), "d.txt: is empty");
    const std::string huge(rpkgpatch::MVTStringDict::kMaxTextSize + 1, 'x');
    const Status large = rpkg::cli::ParseDictionaryText("d.txt", huge, d);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.failure().what.compare(0, 6, "holds "), 0);
}

// The byte-order mark says what the file is; --encoding may not say otherwise.
TEST(ByteOrderMarkTest, AMarkThatContradictsTheEncodingAskedForIsRefused) {
    struct Case {
        const char* mark;
        const char* encoding;
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {"utf-16le", "utf-8",
         "x.csv: starts with a UTF-16 byte-order mark, so it is UTF-16, not utf-8; leave out "
         "--encoding"},
        {"utf-16be", "gbk",
         "x.csv: starts with a UTF-16 byte-order mark, so it is UTF-16, not gbk; leave out "
         "--encoding"},
        {"utf-8", "utf-16",
         "x.csv: starts with a UTF-8 byte-order mark, so it is UTF-8, not utf-16; leave out "
         "--encoding"},
        {"utf-8", "gbk",
         "x.csv: starts with a UTF-8 byte-order mark, so it is UTF-8, not gbk; leave out "
         "--encoding"},
        {"utf-8", "utf-8", nullptr},
        {"utf-8", "auto", nullptr},
        {"utf-16le", "auto", nullptr},
        // A UTF-16 mark read as the other byte order is read by its mark.
        {"utf-16le", "utf-16be", nullptr},
        {"", "gbk", nullptr},
        {"", "utf-16le", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mark) + " as " + c.encoding);
        const Status agrees = rpkg::cli::CheckByteOrderMark("x.csv", c.mark, c.encoding);
        ASSERT_EQ(agrees.ok(), c.refusal == nullptr);
        if (c.refusal != nullptr) {
            EXPECT_EQ(agrees.failure().Message(), c.refusal);
        }
    }
}

// Records of one key: each pair named (20 at most), then how many more, then the refusal that
// names the file; the records stay as they were.
TEST(SortRecordsTest, RecordsThatShareAKeyAreRefusedPairByPairThenAsAWhole) {
    std::vector<DictRecordText> records;
    for (int i = 0; i < 23; ++i) records.push_back({"same", "t", "", "line " + std::to_string(i)});
    records.push_back({"other", "t", "", "line 23"});
    std::vector<DictRecordText> sorted = records;
    std::size_t dropped = 0;
    const std::vector<Failure> refused =
        rpkg::cli::SortRecords(sorted, "", dropped, "in.csv", "keep one");
    ASSERT_EQ(refused.size(), 22u);
    EXPECT_EQ(refused.front().Message(), "line 0 and line 1 have the same key \"same\"");
    EXPECT_EQ(refused[19].Message(), "line 0 and line 20 have the same key \"same\"");
    EXPECT_EQ(refused[20].Message(), "2 more pairs of records share a key");
    EXPECT_EQ(refused[21].Message(), "in.csv: the searches find only one record per key: keep one");
    EXPECT_EQ(sorted.size(), records.size());

    // With --keep, one record of the key stays and the rest are counted.
    for (const char* keep : {"first", "last"}) {
        SCOPED_TRACE(keep);
        sorted = records;
        EXPECT_TRUE(rpkg::cli::SortRecords(sorted, keep, dropped).empty());
        ASSERT_EQ(sorted.size(), 2u);
        EXPECT_EQ(dropped, 22u);
        EXPECT_EQ(sorted[0].eng, "other");
        EXPECT_EQ(sorted[1].where, std::string(keep) == "first" ? "line 0" : "line 22");
    }
}

}  // namespace
