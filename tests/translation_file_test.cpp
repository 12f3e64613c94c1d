// The one reader of translation files: the form and encoding told by the content (the name and
// --format only where it is silent), every form giving the same records, the dictionary text
// made of the converted forms, and the sources with their line ends.
#include "translation/translation_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpkgpatch/dict_text_writer.h"
#include "support/test_files.h"

namespace {

using rpkg::cli::Status;
using rpkg::cli::TranslationFile;
using rpkg::cli::TranslationReadOptions;
using rpkg::cli::TranslationRecord;

// 你好 and 再见 in the dictionary's GBK and in UTF-8.
const std::string kHelloGbk = "\xC4\xE3\xBA\xC3", kByeGbk = "\xD4\xD9\xBC\xFB";
const std::string kHelloUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD", kByeUtf8 = "\xE5\x86\x8D\xE8\xA7\x81";

// Reads as the commands read; what the read says on the way is kept, not shown.
Status ReadTranslation(const std::string& path, const TranslationReadOptions& how,
                       TranslationFile& f) {
    rpkg::cli::KeptNotices notes;
    return rpkg::cli::ReadTranslation(path, how, f, notes);
}

// A dictionary text of (ENG, CHI) records in the order given, as its writer writes it.
std::string DictText(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string text = "Test dictionary\r\n\r\n\r\n";
    std::uint32_t i = 0;
    for (const auto& [eng, chi] : records) rpkgpatch::AppendDictTextRecord(text, i++, eng, chi, "");
    return text + std::string(rpkgpatch::DictTextEndLine());
}

// UTF-16 of a text whose characters beyond ASCII are only 你, 好, 再 and 见, with or without a
// byte-order mark.
std::string Utf16(const std::u16string& text, bool bigEndian, bool mark) {
    std::string out;
    for (char16_t c : (mark ? u"\uFEFF" : u"") + text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

struct FormCase {
    const char* what;
    std::string name;
    std::string bytes;
    std::string format, encoding;  // the options; empty for their defaults
    std::string form, decodedFrom;
};

TEST(TranslationFileTest, TellsTheFormByTheContentAndReadsTheSameRecords) {
    const std::string gbkDict = DictText({{"b", kByeGbk}, {"a", kHelloGbk}});
    const std::string utf8Dict = DictText({{"b", kByeUtf8}, {"a", kHelloUtf8}});
    const std::string csv =
        "key,source,translation\r\nb,Bye.," + kByeUtf8 + "\r\na,Hello.," + kHelloUtf8 + "\r\n";
    const std::string po =
        "# a comment\nmsgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; "
        "charset=UTF-8\\n\"\n\nmsgctxt \"b\"\nmsgid \"Bye.\"\nmsgstr \"" +
        kByeUtf8 + "\"\n\nmsgctxt \"a\"\nmsgid \"Hello.\"\nmsgstr \"" + kHelloUtf8 + "\"\n";
    const std::u16string unicodeText =
        u"key\tsource\ttranslation\r\nb\tBye.\t再见\r\na\tHello.\t你好\r\n";
    const std::u16string dict16 =
        u"Test dictionary\r\n\r\n\r\n\r\nzelkt_res_No.00000000\r\n"
        u"zelkt_res_ENG_Start\r\nb\r\nzelkt_res_ENG_End\r\n"
        u"zelkt_res_CHI_Start\r\n再见\r\nzelkt_res_CHI_End\r\n"
        u"zelkt_res_Remark00_Start\r\n\r\nzelkt_res_Remark00_End\r\n"
        u"\r\nzelkt_res_No.00000001\r\n"
        u"zelkt_res_ENG_Start\r\na\r\nzelkt_res_ENG_End\r\n"
        u"zelkt_res_CHI_Start\r\n你好\r\nzelkt_res_CHI_End\r\n"
        u"zelkt_res_Remark00_Start\r\n\r\nzelkt_res_Remark00_End\r\n"
        u"\r\n\r\n\r\nzelkt_res_All_End\r\n";
    std::string binary;
    {
        // Format word, count, rows of offsets and lengths, then the pool.
        auto le32 = [&binary](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) binary += static_cast<char>(v >> (8 * i) & 0xFF);
        };
        le32(1);
        le32(2);
        for (std::uint32_t w : {0u, 2u, 7u, 1u, 4u, 0u, 8u, 10u, 15u, 1u, 4u, 0u}) le32(w);
        binary +=
            "b" + std::string(1, '\0') + kByeGbk + std::string(1, '\0') + std::string(1, '\0');
        binary +=
            "a" + std::string(1, '\0') + kHelloGbk + std::string(1, '\0') + std::string(1, '\0');
    }
    const FormCase cases[] = {
        {"a GBK dictionary text", "d.txt", gbkDict, "", "", "txt", "gbk"},
        {"a dictionary text saved as UTF-8", "d.txt", utf8Dict, "", "", "txt", "utf-8"},
        {"a dictionary text with a UTF-8 mark", "d.txt", "\xEF\xBB\xBF" + utf8Dict, "", "", "txt",
         "utf-8"},
        {"a dictionary text in UTF-16 with its mark", "d.txt", Utf16(dict16, false, true), "", "",
         "txt", "utf-16le"},
        {"a CSV file", "t.csv", csv, "", "", "csv", "utf-8"},
        {"a CSV file without a telling name", "t.dat", csv, "", "", "csv", "utf-8"},
        {"a CSV file in GBK, by --encoding", "t.csv",
         "key,translation\r\nb," + kByeGbk + "\r\na," + kHelloGbk + "\r\n", "", "gbk", "csv",
         "gbk"},
        {"a spreadsheet's Unicode text named .txt", "t.txt", Utf16(unicodeText, false, true), "",
         "", "csv", "utf-16le"},
        {"UTF-16 big-endian without a mark", "t.txt", Utf16(unicodeText, true, false), "", "",
         "csv", "utf-16be"},
        {"UTF-16 little-endian without a mark", "t.csv", Utf16(unicodeText, false, false), "", "",
         "csv", "utf-16le"},
        {"a PO file", "t.po", po, "", "", "po", "utf-8"},
        {"a PO file named .csv", "t.csv", po, "", "", "po", "utf-8"},
        {"a PO file named .pot, by --format pot", "t.pot", po, "pot", "", "po", "utf-8"},
        {"a binary dictionary", "d.bin", binary, "", "", "bin", "gbk"},
        {"a binary dictionary named .txt", "d.txt", binary, "", "", "bin", "gbk"},
    };
    rpkgtest::TempDir dir;
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / c.name;
        rpkgtest::WriteBytes(path, c.bytes);
        TranslationReadOptions how;
        how.format = c.format;
        if (!c.encoding.empty()) how.encoding = c.encoding;
        TranslationFile f;
        ASSERT_TRUE(ReadTranslation(path, how, f).ok());
        EXPECT_EQ(f.form, c.form);
        EXPECT_EQ(f.encoding, c.decodedFrom);
        ASSERT_EQ(f.records.size(), 2u);
        EXPECT_EQ(f.records[0].eng, "b");
        EXPECT_EQ(f.records[0].chi, kByeGbk);
        EXPECT_EQ(f.records[1].eng, "a");
        EXPECT_EQ(f.records[1].chi, kHelloGbk);
        // What the patch call reads: the GBK file itself, or the text made of the records,
        // sorted by key.
        EXPECT_EQ(f.Converted(), c.form != "txt" || c.decodedFrom != "gbk");
        EXPECT_EQ(f.madeText.empty(), !f.Converted());
        ASSERT_EQ(f.text.dict->entryCount, 2u);
        const std::string first(f.text.dict->entries[0].eng, f.text.dict->entries[0].engLen);
        EXPECT_EQ(first, f.form == "txt" ? "b" : "a");
        // The exchange forms keep the text each translation was made from, where they have it.
        EXPECT_EQ(f.records[0].hasSource,
                  (f.form == "po" || f.form == "csv") && c.decodedFrom != "gbk");
        if (f.records[0].hasSource) {
            EXPECT_EQ(f.records[0].source, "Bye.");
        }
    }
}

TEST(TranslationFileTest, TakesTheNameOnlyWhereTheContentIsSilent) {
    rpkgtest::TempDir dir;
    // A NUL byte does not make a text UTF-16, and a file of no form is read as a dictionary
    // text, for its parse to say what is wrong.
    for (const std::string& bytes :
         {std::string("x\0y", 3), std::string("no markers"), std::string("hello\n")}) {
        SCOPED_TRACE(bytes);
        rpkgtest::WriteBytes(dir / "x.txt", bytes);
        TranslationFile f;
        ASSERT_TRUE(ReadTranslation(dir / "x.txt", {}, f).ok());
        EXPECT_EQ(f.form, "txt");
        EXPECT_EQ(f.encoding, "gbk");
    }
    // The same bytes named .po are parsed as PO, and the parse names the line.
    rpkgtest::WriteBytes(dir / "x.po", "hello\n");
    TranslationFile f;
    const Status read = ReadTranslation(dir / "x.po", {}, f);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.failure().subject, dir / "x.po line 1");
}

// The made dictionary keeps every record, duplicates too, sorted by key with the file's order
// among equal keys; madeOrder says where each came from.
TEST(TranslationFileTest, MakesTheDictionaryTextInKeyOrder) {
    rpkgtest::TempDir dir;
    rpkgtest::WriteBytes(dir / "t.csv", "key,translation\nc,1\na,2\nc,3\nb,4\n");
    TranslationFile f;
    ASSERT_TRUE(ReadTranslation(dir / "t.csv", {}, f).ok());
    EXPECT_EQ(f.madeOrder, (std::vector<std::size_t>{1, 3, 0, 2}));
    ASSERT_EQ(f.text.dict->entryCount, 4u);
    std::string chis;
    for (std::uint32_t i = 0; i < 4; ++i) {
        chis.append(f.text.dict->entries[i].chi, f.text.dict->entries[i].chiLen);
    }
    EXPECT_EQ(chis, "2413");
    EXPECT_EQ(f.records[2].where, (dir / "t.csv") + " line 4");
}

struct LineEndCase {
    const char* what;
    std::string source, translation, want;
};

// A translation's line breaks follow its source's: CR LF or LF, never a mix of both in one
// subtitle; a source that mixes them, or has none, leaves the translation as it is.
TEST(TranslationFileTest, WritesTheLineBreaksAsTheSourceDoes) {
    const LineEndCase cases[] = {
        {"CR LF source, LF translation", "a\r\nb", "c\nd", "c\r\nd"},
        {"LF source, CR LF translation", "a\nb", "c\r\nd", "c\nd"},
        {"the same already", "a\r\nb", "c\r\nd", "c\r\nd"},
        {"a source of one line", "ab", "c\nd", "c\nd"},
        {"a source that mixes them", "a\r\nb\nc", "c\nd", "c\nd"},
    };
    auto escaped = [](const std::string& s) {
        std::string out;
        for (char c : s) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
        return out;
    };
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    rpkgtest::TempDir dir;
    for (const LineEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string po = "msgctxt \"k\"\nmsgid \"" + escaped(c.source) + "\"\nmsgstr \"" +
                               escaped(c.translation) + "\"\n";
        const std::string csv = "key,source,translation\r\nk," + quoted(c.source) + "," +
                                quoted(c.translation) + "\r\n";
        for (const auto& [name, bytes] : {std::pair{"t.po", po}, std::pair{"t.csv", csv}}) {
            SCOPED_TRACE(name);
            rpkgtest::WriteBytes(dir / name, bytes);
            TranslationFile f;
            ASSERT_TRUE(ReadTranslation(dir / name, {}, f).ok());
            ASSERT_EQ(f.records.size(), 1u);
            EXPECT_EQ(f.records[0].chi, c.want);
            EXPECT_EQ(f.lineEndsFollowed, c.want == c.translation ? 0u : 1u);
        }
    }
}

TEST(TranslationFileTest, KeepsTheSourceAndWhetherTheKeyCameFromIt) {
    rpkgtest::TempDir dir;
    rpkgtest::WriteBytes(dir / "t.po",
                         "msgctxt \"k\"\nmsgid \"Hello.\"\nmsgstr \"x\"\n\n"
                         "msgid \"Bye.\"\nmsgstr \"y\"\n");
    TranslationFile f;
    ASSERT_TRUE(ReadTranslation(dir / "t.po", {}, f).ok());
    ASSERT_EQ(f.records.size(), 2u);
    const TranslationRecord& keyed = f.records[0];
    const TranslationRecord& keyless = f.records[1];
    EXPECT_EQ(keyed.source, "Hello.");
    EXPECT_FALSE(keyed.keyFromSource);
    EXPECT_EQ(keyless.eng, "Bye.");
    EXPECT_EQ(keyless.source, "Bye.");
    EXPECT_TRUE(keyless.hasSource);
    EXPECT_TRUE(keyless.keyFromSource);

    // A CSV without a source column carries none, nor does an empty source cell (a CSV that
    // rpkg dict export made of a dictionary, whose records are not compared with the package).
    rpkgtest::WriteBytes(dir / "t.csv", "key,translation\nk,x\n");
    ASSERT_TRUE(ReadTranslation(dir / "t.csv", {}, f).ok());
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_FALSE(f.records[0].hasSource);
    rpkgtest::WriteBytes(dir / "t.csv", "key,source,translation\nk,,x\nj,Bye.,y\n");
    ASSERT_TRUE(ReadTranslation(dir / "t.csv", {}, f).ok());
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_FALSE(f.records[0].hasSource);
    EXPECT_TRUE(f.records[1].hasSource);
}

// What a read has to say that does not stop it goes to the listener, in the order it was found:
// a key that no lookup finds while the records are read, what was left out once they are.
TEST(TranslationFileTest, TellsTheListenerWhatItLeftOutAndWhatNoLookupFinds) {
    rpkgtest::TempDir dir;
    rpkgtest::WriteBytes(dir / "t.csv", "key,translation\n key ,x\nempty,\nk,y\n");
    TranslationFile f;
    rpkg::cli::KeptNotices notes;
    ASSERT_TRUE(rpkg::cli::LoadTranslation(dir / "t.csv", {}, f, notes).ok());
    ASSERT_EQ(f.records.size(), 2u);
    ASSERT_EQ(notes.notices.size(), 2u);
    for (const rpkg::cli::Notice& n : notes.notices) {
        EXPECT_EQ(n.kind, rpkg::cli::NoticeKind::kNote);
    }
    EXPECT_EQ(notes.notices[0].text, dir /
                                         "t.csv line 2: the key \" key \" has blanks at its ends; "
                                         "lookups trim their key, so it is never found");
    EXPECT_EQ(notes.notices[1].text.find(dir / "t.csv: 1 row with an empty translation left out"),
              0u);

    // A read that fails says why in its failure, naming the record and what GBK lacks.
    rpkgtest::WriteBytes(dir / "t.csv", "key,translation\nk,\xF0\x9F\x98\x80\n");
    const Status refused = rpkg::cli::LoadTranslation(dir / "t.csv", {}, f, notes);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().subject, dir / "t.csv line 2 (key \"k\")");
    EXPECT_EQ(refused.failure().what.find("the translation cannot be written in GBK: "), 0u);
}

}  // namespace
