// Bytes that read both as UTF-8 and as GBK: each form read as its texts say, in either
// direction, or refused with a line in both readings; a byte-order mark or --encoding decides
// alone, and a PO header that the bytes contradict is named. The texts are made of the
// characters the two encodings share bytes for.
#include "translation/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpkgpatch/dict_text_writer.h"
#include "support/test_files.h"
#include "translation/translation_file.h"

namespace {

using rpkg::cli::KeptNotices;
using rpkg::cli::NoticeKind;
using rpkg::cli::TranslationFile;
using rpkg::cli::TranslationReadOptions;

// GBK Hanzi whose bytes are also two-byte UTF-8: 谢谢 (лл), 喂 (ι), 为 (Ϊ).
const std::string kThanksGbk = "\xD0\xBB\xD0\xBB", kHeyGbk = "\xCE\xB9", kForGbk = "\xCE\xAA";
// The same bytes read as UTF-8 and written in GBK: лл.
const std::string kThanksAsUtf8InGbk = "\xA7\xDD\xA7\xDD";
// UTF-8 whose bytes are also GBK: Привет мир (袩褉懈胁械褌 屑懈褉), Ça va (脟a va), café (caf茅).
const std::string kPrivetUtf8 =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80";
const std::string kPrivetGbk =
    "\xA7\xB1\xA7\xE2\xA7\xDA\xA7\xD3\xA7\xD6\xA7\xE4 \xA7\xDE\xA7\xDA\xA7\xE2";
const std::string kCaVaUtf8 =
                      "\xC3\x87"
                      "a va",
                  kCafeUtf8 = "caf\xC3\xA9";
// 你好 in UTF-8, whose bytes are also GBK (涓犲ソ-like rare characters and a katakana).
const std::string kHelloUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD", kHelloGbk = "\xC4\xE3\xBA\xC3";

std::string Txt(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string text = "Test dictionary\r\n\r\n\r\n";
    std::uint32_t i = 0;
    for (const auto& [eng, chi] : records) rpkgpatch::AppendDictTextRecord(text, i++, eng, chi, "");
    return text + std::string(rpkgpatch::DictTextEndLine());
}

std::string Po(const std::string& charset, const std::string& source,
               const std::string& translation) {
    return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + charset +
           "\\n\"\n\nmsgctxt \"k\"\nmsgid \"" + source + "\"\nmsgstr \"" + translation + "\"\n";
}

struct EncodingCase {
    const char* what;
    std::string name;  // the file's name, which gives its form
    std::string bytes;
    std::string encoding;  // --encoding; empty for auto
    // What the read decides, with the first record's translation in GBK; empty for a refusal
    // naming `refusedLine`.
    std::string decided, firstTranslation;
    int refusedLine = 0;
    // A warning that names the PO header's charset against the bytes.
    bool headerNamed = false;
};

TEST(EncodingTest, ReadsBytesOfBothEncodingsAsTheirTextsSayOrRefuses) {
    const std::string csvHead = "key,source,translation\r\n";
    const EncodingCase cases[] = {
        // GBK that reads as UTF-8: translations Hanzi as GBK, Cyrillic and Greek as UTF-8.
        {"a GBK CSV of 谢谢, 喂, 为 with English sources", "t.csv",
         csvHead + "a,Thanks.," + kThanksGbk + "\r\nb,Hey.," + kHeyGbk + "\r\nc,For.," + kForGbk +
             "\r\n",
         "", "gbk", kThanksGbk},
        {"a GBK CSV of 喂 alone, without a source column", "t.csv",
         "key,translation\r\na," + kHeyGbk + "\r\n", "", "gbk", kHeyGbk},
        {"a GBK PO whose header says UTF-8", "t.po", Po("UTF-8", "Thanks.", kThanksGbk), "", "gbk",
         kThanksGbk, 0, true},
        {"a GBK PO whose header says GBK", "t.po", Po("GBK", "Thanks.", kThanksGbk), "", "gbk",
         kThanksGbk},
        {"a GBK dictionary text of 谢谢", "d.txt", Txt({{"Thanks.", kThanksGbk}}), "", "gbk",
         kThanksGbk},
        // UTF-8 that reads as GBK: Chinese as UTF-8, rare characters as GBK.
        {"a UTF-8 CSV of 你好", "t.csv", csvHead + "a,Hello.," + kHelloUtf8 + "\r\n", "", "utf-8",
         kHelloGbk},
        {"a UTF-8 dictionary text of 你好", "d.txt", Txt({{"Hello.", kHelloUtf8}}), "", "utf-8",
         kHelloGbk},
        {"a UTF-8 PO of 你好 whose header says GBK", "t.po", Po("GBK", "Hello.", kHelloUtf8), "",
         "utf-8", kHelloGbk, 0, true},
        // A source Latin as UTF-8 and Hanzi as GBK.
        {"a UTF-8 CSV whose source is French", "t.csv", csvHead + "a," + kCaVaUtf8 + ",ok\r\n", "",
         "utf-8", "ok"},
        // Translations that are Chinese in neither reading, or texts that disagree.
        {"a UTF-8 dictionary text of Russian", "d.txt", Txt({{"Hello world", kPrivetUtf8}}), "", "",
         "", 10},
        {"a UTF-8 dictionary text of French", "d.txt", Txt({{"How are you", kCaVaUtf8}}), "", "",
         "", 10},
        {"a UTF-8 CSV of French", "t.csv", csvHead + "a,Coffee.," + kCafeUtf8 + "\r\n", "", "", "",
         2},
        {"a translation Hanzi as GBK with a source Latin as UTF-8", "t.csv",
         csvHead + "a," + kCaVaUtf8 + "," + kThanksGbk + "\r\n", "", "", "", 2},
        // A byte-order mark or --encoding decides alone.
        {"a UTF-8 mark", "t.csv", "\xEF\xBB\xBF" + csvHead + "a,Thanks.," + kThanksGbk + "\r\n", "",
         "utf-8", kThanksAsUtf8InGbk},
        {"--encoding utf-8 on GBK-looking bytes", "t.csv",
         csvHead + "a,Thanks.," + kThanksGbk + "\r\n", "utf-8", "utf-8", kThanksAsUtf8InGbk},
        {"--encoding utf-8 on a Russian dictionary text", "d.txt",
         Txt({{"Hello world", kPrivetUtf8}}), "utf-8", "utf-8", kPrivetGbk},
        {"--encoding gbk on a Russian dictionary text", "d.txt",
         Txt({{"Hello world", kPrivetUtf8}}), "gbk", "gbk", kPrivetUtf8},
        {"--encoding gbk on a PO file", "t.po", Po("UTF-8", "Thanks.", kThanksGbk), "gbk", "gbk",
         kThanksGbk, 0, true},
    };
    rpkgtest::TempDir dir;
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / c.name;
        rpkgtest::WriteBytes(path, c.bytes);
        TranslationReadOptions how;
        if (!c.encoding.empty()) how.encoding = c.encoding;
        how.encodingOption = true;
        TranslationFile f;
        KeptNotices notices;
        const rpkg::cli::Status read = rpkg::cli::ReadTranslation(path, how, f, notices);
        if (c.decided.empty()) {
            if (read.ok()) {
                ADD_FAILURE() << "read as " << f.encoding;
                continue;
            }
            EXPECT_EQ(read.failure().subject, path + " line " + std::to_string(c.refusedLine));
            const std::string& what = read.failure().what;
            EXPECT_EQ(what.find("reads both as UTF-8 and as GBK, and its texts do not tell which "
                                "it is: as UTF-8 \""),
                      0u)
                << what;
            EXPECT_NE(what.find("\", as GBK \""), std::string::npos) << what;
            EXPECT_NE(what.find("; choose with --encoding utf-8 or --encoding gbk"),
                      std::string::npos);
            continue;
        }
        if (!read.ok()) {
            ADD_FAILURE() << read.failure().subject << ": " << read.failure().what;
            continue;
        }
        EXPECT_EQ(f.encoding, c.decided);
        ASSERT_FALSE(f.records.empty());
        EXPECT_EQ(f.records[0].chi, c.firstTranslation);
        bool named = false;
        for (const auto& n : notices.notices) {
            named = named || (n.kind == NoticeKind::kWarning &&
                              n.text.find("its header declares the charset") != std::string::npos);
        }
        EXPECT_EQ(named, c.headerNamed);
    }
}

// The charset of a PO header is found where the header entry holds it, and nowhere else.
TEST(EncodingTest, FindsThePoHeadersCharset) {
    struct {
        std::string po, charset;
    } const cases[] = {
        {Po("UTF-8", "a", "b"), "UTF-8"},
        {"# a comment\n" + Po("gb2312", "a", "b"), "gb2312"},
        {"msgctxt \"k\"\nmsgid \"charset=GBK\"\nmsgstr \"x\"\n", ""},
        {"# only a comment", ""},
        {"msgid \"\"\nmsgstr \"Language: zh\\n\"\n\nmsgid \"charset=GBK\"\nmsgstr \"x\"\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.po);
        std::size_t at = 0;
        EXPECT_EQ(rpkg::cli::PoHeaderCharset(c.po, at), c.charset);
        if (!c.charset.empty()) {
            EXPECT_EQ(c.po.substr(at, c.charset.size()), c.charset);
        }
    }
}

}  // namespace
