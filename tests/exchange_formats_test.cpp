// The CSV and PO readers and writers behind `rpkg dict export/import` and `rpkg keys`.
#include "translation/exchange_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rpkgpatch::exchange::ByteOrderMark;
using rpkgpatch::exchange::FirstNonUtf8;
using rpkgpatch::exchange::ParseCsv;
using rpkgpatch::exchange::ParsePo;
using rpkgpatch::exchange::ParseResult;
using rpkgpatch::exchange::PoHeader;
using rpkgpatch::exchange::Record;
using rpkgpatch::exchange::Utf16ToUtf8;
using rpkgpatch::exchange::WriteCsv;
using rpkgpatch::exchange::WritePo;

// Texts that need quoting or escaping somewhere.
const std::vector<Record> kAwkward = {
    {"base=00000020h", "Hi, \"you\"", "Hello, \"world\"", "entry 0123456789ABCDEFh, language 0", 0},
    {"two", "one\ntwo", "line one\r\nline two", "", 0},
    {" padded ", " x", "\ttab\x01\x7F", "back\\slash", 0},
    {"", "\xE4\xB9\x85", "\xE5\xBE\x88\xE4\xB9\x85", "trailing break\n", 0},
};

// A record's line is not compared, so the expected records can leave it 0. The ASSERTs return from
// this helper only; they keep the indexing below within both vectors.
void ExpectSame(const std::vector<Record>& want, const ParseResult& got) {
    ASSERT_TRUE(got.ok()) << got.error << " at line " << got.errorLine;
    ASSERT_EQ(got.records.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.records[i].key, want[i].key) << i;
        EXPECT_EQ(got.records[i].source, want[i].source) << i;
        EXPECT_EQ(got.records[i].translation, want[i].translation) << i;
        EXPECT_EQ(got.records[i].remark, want[i].remark) << i;
    }
}

TEST(ExchangeCsvTest, WritesRfc4180AndReadsItBack) {
    const std::string csv = WriteCsv(kAwkward);
    // The byte-order mark makes spreadsheets open the file as UTF-8.
    EXPECT_EQ(csv.substr(0, 34), "\xEF\xBB\xBFkey,source,translation,remark\r\n");
    EXPECT_EQ(WriteCsv({}), csv.substr(0, 34));
    // A field with a comma or a quote is wrapped in quotes and its inner quotes are doubled; the
    // key base=00000020h has neither and stays bare.
    EXPECT_NE(csv.find("\r\nbase=00000020h,\"Hi, \"\"you\"\"\",\"Hello, \"\"world\"\"\",\"entry "
                       "0123456789ABCDEFh, language 0\"\r\n"),
              std::string::npos);
    EXPECT_NE(csv.find("\" padded \""), std::string::npos);
    const ParseResult back = ParseCsv(csv);
    ExpectSame(kAwkward, back);
    // Records start on the line their row starts on; the quoted line breaks count.
    EXPECT_EQ(back.records[0].line, 2u);
    EXPECT_EQ(back.records[2].line, 6u);
}

TEST(ExchangeCsvTest, FindsColumnsByNameAndSkipsBlankLines) {
    const ParseResult r = ParseCsv(
        "\xEF\xBB\xBF Remark ,KEY,notes,Translation,Source\n"
        "r1,k1,ignored,t1,s1\n"
        "\n"
        ",k2,,t2,\n");
    ExpectSame({{"k1", "s1", "t1", "r1", 0}, {"k2", "", "t2", "", 0}}, r);
    EXPECT_EQ(r.records[1].line, 4u);
    // The flag is about the column, not its content: k2's source is empty, yet the header names
    // the column.
    EXPECT_FALSE(r.withoutSource);

    // Files of older versions have no source column, and may have no remark either.
    const ParseResult noSource = ParseCsv("key,translation\r\na,b");
    ExpectSame({{"a", "", "b", "", 0}}, noSource);
    EXPECT_TRUE(noSource.withoutSource);
}

TEST(ExchangeCsvTest, LeavesOutAndCountsEmptyTranslations) {
    const ParseResult r = ParseCsv(
        "key,source,translation,remark\r\n"
        "a,Hello.,,r\r\n"
        "b,Bye.,Tsch\xC3\xBCss.,\r\n"
        "c,,,\r\n");
    // Rows a and c have a key but no translation, so they come back only in the count; b keeps its
    // line in the file, 3.
    ExpectSame({{"b", "Bye.", "Tsch\xC3\xBCss.", "", 0}}, r);
    EXPECT_EQ(r.records[0].line, 3u);
    EXPECT_EQ(r.untranslated, 2u);
}

TEST(ExchangeCsvTest, TakesTheSeparatorTheHeaderRowUses) {
    const struct {
        const char* text;
        std::vector<Record> want;
    } cases[] = {
        // Spreadsheets whose decimal mark is a comma write semicolons; commas are then text.
        {"key;source;translation\r\nk;a, b;\"x;y\"\r\n", {{"k", "a, b", "x;y", "", 0}}},
        {"key\ttranslation\nk\tx, y\n", {{"k", "", "x, y", "", 0}}},
        // A header row with a comma keeps the comma, whatever else it holds.
        {"key,translation;notes\nk,a;b\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParseResult r = ParseCsv(c.text);
        // No expected records stands for a refusal. In the last case the header splits at its
        // comma into "key" and "translation;notes", so no translation column is found.
        if (c.want.empty()) {
            EXPECT_FALSE(r.ok());
            continue;
        }
        ExpectSame(c.want, r);
    }
}

// Used for the CSV and the PO refusals. The error is a part of the message to look for, not all of
// it, and the line counts from 1, even for empty input.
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

TEST(ExchangePoTest, WritesAHeaderAndEntriesForTranslationEditors) {
    PoHeader header;
    header.project = "game.pc_rpkg";
    header.date = "2024-05-01 12:00+0000";
    const std::string po = WritePo({{"k", "It is\nover.", "", "entry 1h\r\nline two", 0},
                                    {"k2", "Say \"hi\"", "x\"y", "", 0},
                                    {"k3", "", "", "no source", 0}},
                                   header);
    // The header entry ends at the first blank line; comparing it whole fixes the order of its
    // fields. The one date given fills both date fields.
    EXPECT_EQ(po.substr(0, po.find("\n\n")),
              "msgid \"\"\n"
              "msgstr \"\"\n"
              "\"Project-Id-Version: game.pc_rpkg\\n\"\n"
              "\"POT-Creation-Date: 2024-05-01 12:00+0000\\n\"\n"
              "\"PO-Revision-Date: 2024-05-01 12:00+0000\\n\"\n"
              "\"Last-Translator: \\n\"\n"
              "\"Language-Team: \\n\"\n"
              "\"Language: zh_CN\\n\"\n"
              "\"MIME-Version: 1.0\\n\"\n"
              "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
              "\"Content-Transfer-Encoding: 8bit\\n\"\n"
              "\"X-Generator: rpkg\\n\"");
    // The remark as extracted comments (quoted, as its CR LF would not survive plain lines), the
    // key as context, the current text as the source.
    EXPECT_NE(
        po.find(
            "\n\n#. \"entry 1h\\r\\n\"\n#. \"line two\"\nmsgctxt \"k\"\nmsgid \"\"\n\"It is\\n\"\n"
            "\"over.\"\nmsgstr \"\"\n"),
        std::string::npos)
        << po;
    EXPECT_NE(po.find("\n\nmsgctxt \"k2\"\nmsgid \"Say \\\"hi\\\"\"\nmsgstr \"x\\\"y\"\n"),
              std::string::npos)
        << po;
    // gettext keeps the empty msgid for the header: a record without a source has no entry.
    EXPECT_EQ(po.find("k3"), std::string::npos);
    EXPECT_EQ(WritePo({}, {}).find("Date"), std::string::npos);

    // k went out with an empty msgstr and is counted as untranslated on the way back; k3 never
    // reached the file, so the count is 1, not 2.
    const ParseResult back = ParsePo(po);
    ExpectSame({{"k2", "Say \"hi\"", "x\"y", "", 0}}, back);
    EXPECT_EQ(back.untranslated, 1u);
    // Every translated record with a source survives the round trip; remarks keep their lines.
    const std::vector<Record> translated = kAwkward;
    // The last of these records has an empty key. It must come back empty, not filled from the
    // source as for an entry that has no msgctxt at all.
    ExpectSame(translated, ParsePo(WritePo(translated, header)));
}

TEST(ExchangePoTest, ReadsEntriesAsGettextDoes) {
    // The header entry gives no record, and key2 follows key1 with no blank line between them. In
    // key1's translation \x41 and \101 are both A. A comment line loses one blank after its "#.",
    // which leaves two before "indented"; a bare "#." is an empty line of the remark, and the
    // reference comment stays out of it.
    const ParseResult r = ParsePo(
        "# comment\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Content-Type: text/plain; charset=utf-8\\n\"\n"
        "\n"
        "#. extracted\n"
        "#.\n"
        "#.   indented\n"
        "#: a reference\n"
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
    ExpectSame({{"key1", "remark1", "a\tbAA\\", "extracted\n\n  indented", 0},
                {"no context", "", "joined text", "", 0}},
               r);
    // An entry's line is that of its first keyword, here msgctxt, not that of the comments above
    // it.
    EXPECT_EQ(r.records[0].line, 10u);
    EXPECT_EQ(r.records[1].line, 22u);
    // The entry without msgctxt took its key from its msgid, which is a subtitle's text.
    EXPECT_FALSE(r.records[0].keyFromSource);
    EXPECT_TRUE(r.records[1].keyFromSource);
    // key2 has a translation but is marked fuzzy, so it yields no record and is counted here;
    // key3, with its empty msgstr, is the untranslated one. The obsolete entry is in neither
    // count.
    EXPECT_EQ(r.fuzzy, 1u);
    EXPECT_EQ(r.untranslated, 1u);
}

TEST(ExchangePoTest, KeepsEveryRemarkThroughARoundTrip) {
    // Remarks that plain comment lines would change (the reader takes a CR before LF as the
    // file's line end and trims blanks) go out as quoted strings; the rest stay readable lines.
    const struct {
        const char* remark;
        // A closing "#." stands for the line break that ends a remark. A remark that itself starts
        // and ends with a quote would be read back as a quoted string, so it is escaped into one;
        // "one" followed by a plain line needs no escaping, since a block with an unquoted line is
        // read as plain text.
        const char* written;  // the comment lines WritePo gives
    } cases[] = {
        {"entry 1h, language 0", "#. entry 1h, language 0\n"},
        {"two\nlines\n", "#. two\n#. lines\n#.\n"},
        {" indented", "#.  indented\n"},
        {"a\r\t\r", "#. \"a\\r\\t\\r\"\n"},  // the fuzzer's input
        {"line one\r\nline two", "#. \"line one\\r\\n\"\n#. \"line two\"\n"},
        {"blank at the end ", "#. \"blank at the end \"\n"},
        {"tab\t\nnext", "#. \"tab\\t\\n\"\n#. \"next\"\n"},
        {"\"quoted\"", "#. \"\\\"quoted\\\"\"\n"},
        {"\"one\"\nplain", "#. \"one\"\n#. plain\n"},
        {"runs\r\r\r of CRs\x01", "#. \"runs\\r\\r\\r of CRs\\001\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remark);
        const std::vector<Record> records = {{"k", "source", "translation", c.remark, 0}};
        const std::string po = WritePo(records, {});
        // The blank line before and the msgctxt after enclose the whole comment block, so an extra
        // or a missing comment line fails the search.
        EXPECT_NE(po.find(std::string("\n\n") + c.written + "msgctxt \"k\"\n"), std::string::npos)
            << po;
        ExpectSame(records, ParsePo(po));
    }
}

TEST(ExchangePoTest, RefusesWhatItCannotRead) {
    // A fault in one line is reported at that line, as the second msgid on 2. A fault of the entry
    // as a whole is reported at its first line: the missing msgstr on 1, and the GBK charset on 1
    // though the msgstr on 2 declares it.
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

TEST(ExchangeEncodingTest, FindsTheFirstByteThatIsNotUtf8) {
    // The offset is where the bad sequence begins, not the byte that breaks it: "ok" and then a
    // three-byte character cut after two bytes gives 2. F4 90 80 80 would be U+110000, one past
    // the last code point.
    const struct {
        const char* text;
        std::size_t bad;
    } cases[] = {
        {"plain ASCII", std::string::npos},
        {"\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80", std::string::npos},
        {"ab\xC4\xE3", 2},        // GBK
        {"\xC0\x80", 0},          // an overlong NUL
        {"x\xE0\x80\x80", 1},     // an overlong three-byte form
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"ok\xE4\xBD", 2},        // cut short
        {"\x80", 0},              // a lone continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FirstNonUtf8(c.text), c.bad);
    }
}

TEST(ExchangeEncodingTest, ReadsUtf16InEitherByteOrder) {
    // The strings are given with their lengths because they hold NUL bytes, at which a plain
    // literal would end. The characters ` and O are the bytes 60 4F, little-endian for U+4F60; D8
    // 3D DE 00, with = as the 3D, is the big-endian surrogate pair of U+1F600.
    const struct {
        std::string bytes;
        bool bigEndian;
        const char* utf8;  // null: refused
    } cases[] = {
        {std::string("k\0,\0`O}Y\r\0\n\0", 12), false, "k,\xE4\xBD\xA0\xE5\xA5\xBD\r\n"},
        {std::string("\0k\xD8=\xDE\0", 6), true, "k\xF0\x9F\x98\x80"},
        {std::string("=\xD8\0\xDE", 4), false, "\xF0\x9F\x98\x80"},
        {std::string("k\0x", 3), false, nullptr},       // an odd byte count
        {std::string("\0\xDEk\0", 4), false, nullptr},  // a low surrogate alone
        {std::string("=\xD8k\0", 4), false, nullptr},   // a high surrogate alone
    };
    for (const auto& c : cases) {
        std::string utf8, problem;
        const bool ok = Utf16ToUtf8(c.bytes, c.bigEndian, utf8, problem);
        EXPECT_EQ(ok, c.utf8 != nullptr) << problem;
        if (ok && c.utf8 != nullptr) {
            EXPECT_EQ(utf8, c.utf8);
        }
        if (!ok) {
            EXPECT_FALSE(problem.empty());
        }
    }
}

TEST(ExchangeEncodingTest, NamesTheByteOrderMark) {
    const struct {
        std::string bytes;
        const char* encoding;
        std::size_t length;
    } cases[] = {
        {"\xEF\xBB\xBFkey", "utf-8", 3},
        {"\xFF\xFEk\0", "utf-16le", 2},
        {"\xFE\xFF\0k", "utf-16be", 2},
        {"key", "", 0},
        {"\xEF\xBB", "", 0},
    };
    for (const auto& c : cases) {
        // 99 is the length of no mark, so the cases without one show that the length is set to 0
        // and not left as it was.
        std::size_t length = 99;
        EXPECT_EQ(ByteOrderMark(c.bytes, length), c.encoding);
        EXPECT_EQ(length, c.length);
    }
}

}  // namespace
