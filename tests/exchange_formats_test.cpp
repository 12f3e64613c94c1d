// The CSV and PO readers and writers behind `rpkg dict export/import` and `rpkg keys`.
#include "rpkgpatch/exchange_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rpkgpatch::exchange::ParseCsv;
using rpkgpatch::exchange::ParsePo;
using rpkgpatch::exchange::ParseResult;
using rpkgpatch::exchange::Record;
using rpkgpatch::exchange::WriteCsv;
using rpkgpatch::exchange::WritePo;

// Texts that need quoting or escaping somewhere.
const std::vector<Record> kAwkward = {
    {"base=00000020h", "Hello, \"world\"", "entry 0123456789ABCDEFh, language 0", 0},
    {"two", "line one\r\nline two", "", 0},
    {" padded ", "\ttab\x01\x7F", "back\\slash", 0},
    {"", "\xE5\xBE\x88\xE4\xB9\x85", "trailing break\n", 0},
};

void ExpectSame(const std::vector<Record>& want, const ParseResult& got) {
    ASSERT_TRUE(got.ok()) << got.error << " at line " << got.errorLine;
    ASSERT_EQ(got.records.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.records[i].key, want[i].key) << i;
        EXPECT_EQ(got.records[i].translation, want[i].translation) << i;
        EXPECT_EQ(got.records[i].remark, want[i].remark) << i;
    }
}

TEST(ExchangeCsvTest, WritesRfc4180AndReadsItBack) {
    const std::string csv = WriteCsv(kAwkward);
    EXPECT_EQ(csv.substr(0, 24), "key,translation,remark\r\n");
    EXPECT_NE(csv.find("base=00000020h,\"Hello, \"\"world\"\"\",\"entry 0123456789ABCDEFh, "
                       "language 0\"\r\n"),
              std::string::npos);
    EXPECT_NE(csv.find("\" padded \""), std::string::npos);
    const ParseResult back = ParseCsv(csv);
    ExpectSame(kAwkward, back);
    // Records start on the line their row starts on; the quoted line break counts.
    EXPECT_EQ(back.records[0].line, 2u);
    EXPECT_EQ(back.records[2].line, 5u);
}

TEST(ExchangeCsvTest, FindsColumnsByNameAndSkipsBlankLines) {
    const ParseResult r = ParseCsv(
        "\xEF\xBB\xBF Remark ,KEY,notes,Translation\n"
        "r1,k1,ignored,t1\n"
        "\n"
        ",k2,,\n");
    ExpectSame({{"k1", "t1", "r1", 0}, {"k2", "", "", 0}}, r);
    EXPECT_EQ(r.records[1].line, 4u);

    const ParseResult noRemark = ParseCsv("key,translation\r\na,b");
    ExpectSame({{"a", "b", "", 0}}, noRemark);
}

struct BadInput {
    const char* text;
    std::size_t line;
    const char* error;
};

TEST(ExchangeCsvTest, RefusesWhatItCannotRead) {
    const BadInput cases[] = {
        {"", 1, "no header row"},
        {"key,remark\na,b\n", 1, "must name the columns"},
        {"key,key,translation\n", 1, "names key twice"},
        {"key,translation,remark\na,b\n", 2, "the row has 2 fields, the header 3"},
        {"key,translation,remark\na,b,c,d\n", 2, "the row has 4 fields"},
        {"key,translation\na,\"open\nstill open\n", 2, "never closed"},
        {"key,translation\na,\"closed\"x\n", 2, "text follows a closing quote"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.text);
        const ParseResult r = ParseCsv(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.errorLine, c.line);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(ExchangePoTest, WritesKeyRemarkAndTranslation) {
    const std::string po = WritePo({{"k", "one\ntwo", "", 0}, {"k2", "x\"y", "note", 0}});
    EXPECT_NE(po.find("charset=UTF-8"), std::string::npos);
    EXPECT_NE(po.find("\nmsgctxt \"k\"\nmsgid \"k\"\nmsgstr \"\"\n\"one\\n\"\n\"two\"\n"),
              std::string::npos)
        << po;
    EXPECT_NE(po.find("\nmsgctxt \"k2\"\nmsgid \"note\"\nmsgstr \"x\\\"y\"\n"), std::string::npos);
    // Every record with a translation survives the round trip.
    std::vector<Record> translated;
    for (const Record& r : kAwkward) translated.push_back(r);
    ExpectSame(translated, ParsePo(WritePo(translated)));
}

TEST(ExchangePoTest, ReadsEntriesAsGettextDoes) {
    const ParseResult r = ParsePo(
        "# comment\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Content-Type: text/plain; charset=utf-8\\n\"\n"
        "\n"
        "#. extracted\n"
        "msgctxt \"key1\"\n"
        "msgid \"remark1\"\n"
        "msgstr \"a\\tb\\x41\\101\\\\\"\n"
        "#, fuzzy, c-format\n"
        "msgctxt \"key2\"\n"
        "msgid \"key2\"\n"
        "msgstr \"rough\"\n"
        "\n"
        "msgctxt \"key3\"\r\n"
        "msgid \"key3\"\r\n"
        "msgstr \"\"\r\n"
        "\n"
        "msgid \"no context\"\n"
        "msgstr \"\"\n"
        "  \"joined \"\n"
        "\"text\"\n"
        "#~ msgid \"obsolete\"\n"
        "#~ msgstr \"gone\"\n");
    ExpectSame({{"key1", "a\tbAA\\", "remark1", 0}, {"no context", "joined text", "", 0}}, r);
    EXPECT_EQ(r.records[0].line, 7u);
    EXPECT_EQ(r.records[1].line, 19u);
    EXPECT_EQ(r.fuzzy, 1u);
    EXPECT_EQ(r.untranslated, 1u);
}

TEST(ExchangePoTest, RefusesWhatItCannotRead) {
    const BadInput cases[] = {
        {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n", 2, "plural entries"},
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=GBK\\n\"\n", 1,
         "declares the charset GBK"},
        {"msgstr \"x\"\n", 1, "msgstr without a msgid"},
        {"msgid \"a\"\nmsgid \"b\"\n", 2, "a second msgid"},
        {"msgid \"a\"\nmsgstr \"x\"\nmsgstr \"y\"\n", 3, "a second msgstr"},
        {"msgid \"a\"\nmsgctxt \"k\"\n", 2, "msgctxt must come first"},
        {"msgid \"a\\q\"\n", 1, "unknown escape \\q"},
        {"msgid \"a\n", 1, "not closed"},
        {"msgid \"a\" b\n", 1, "text after the closing quote"},
        {"\"stray\"\n", 1, "continues nothing"},
        {"hello\n", 1, "cannot read this line"},
        {"msgctxt \"k\"\nmsgid \"a\"\n", 1, "without msgstr"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.text);
        const ParseResult r = ParsePo(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.errorLine, c.line);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

}  // namespace
