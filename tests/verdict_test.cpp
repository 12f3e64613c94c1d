// The one verdict on a translation: the findings a file gives by itself (its text, the lookups,
// the texts the game cannot show, PO entries without keys) and against a package (keys of no
// subtitle, a translation that matches nothing, sources that are not the package's, line breaks,
// keys shared by different texts), each of its kind and severity; and how the verdict counts,
// lists, downgrades and drops them.
#include "translation/verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rpkgpatch/package_info.h"
#include "support/dict_builder.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"
#include "translation/translation_file.h"

namespace {

namespace mt = rpkgpatch::movietest;
using rpkg::cli::Finding;
using rpkg::cli::Severity;
using rpkg::cli::TranslationFile;
using rpkg::cli::Verdict;
using rpkgpatch::dicttest::DictRecord;
using rpkgtest::TempDir;

constexpr Severity kE = Severity::kError, kW = Severity::kWarning;
using Kinds = std::vector<std::pair<std::string, Severity>>;

// KindsOf compares kinds as whole strings, so this text and the one below must equal what
// JudgeFile puts in Finding::kind, byte for byte. Other cases spell their kind in place or take it
// from a constant of rpkg::cli.
const char kUnreachable[] = "records the lookups never reach";
const char kMisplaced[] = "marker lines out of place";
// The two markers as the format has them. A case that breaks one passes its own line in place of
// it and keeps the other, so a single line of the record is wrong.
const char kEngStart[] = "zelkt_res_ENG_Start\r\n";
const char kChiEnd[] = "zelkt_res_CHI_End\r\n";

// A record of key "k" (CHI "A") laid out line by line, with its ENG start and CHI end marker
// lines as given (each with its line end): the entry marker's blank line is line 1 of it, and
// "zelkt_res_ENG_End" begins at byte 42 when the start marker is the format's.
std::string Marked(const std::string& engStart, const std::string& chiEnd) {
    return "\r\nzelkt_res_No.0\r\n" + engStart +
           "k\r\nzelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\nA\r\n" + chiEnd +
           "zelkt_res_Remark00_Start\r\n\r\nzelkt_res_Remark00_End\r\n";
}

// A dictionary text of the records in the order given.
std::string Dict(const std::vector<DictRecord>& records) {
    return rpkgpatch::dicttest::DictText(records);
}

// The same, sorted by key as the lookups need.
std::string SortedDict(std::vector<DictRecord> records) {
    // The records come by value, so the caller's list keeps its order. std::sort is not stable:
    // records of equal keys may land in either order, which is why the case with duplicate keys
    // goes through Dict.
    std::sort(records.begin(), records.end(),
              [](const DictRecord& a, const DictRecord& b) { return a.eng < b.eng; });
    return Dict(records);
}

// The file written and read as every command reads a translation.
TranslationFile Read(const TempDir& dir, const std::string& name, const std::string& bytes) {
    // The name matters beyond the path: the expected messages begin with it or quote it, so each
    // case picks its own.
    rpkgtest::WriteBytes(dir / name, bytes);
    TranslationFile file;
    // The notices go out of scope with this call. The tests look at the verdict alone.
    rpkg::cli::KeptNotices notices;
    const rpkg::cli::Status read = rpkg::cli::ReadTranslation(dir / name, {}, file, notices);
    // EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one. The failure's message is asked for only when the check fails.
    EXPECT_TRUE(read.ok()) << name << ": " << read.failure().Message();
    return file;
}

// Only listed findings appear here, in the verdict's order. What the verdict merely counts has to
// be checked through Errors(), Warnings() or NotListed().
Kinds KindsOf(const Verdict& v) {
    Kinds kinds;
    for (const Finding& f : v.Listed()) kinds.emplace_back(f.kind, f.severity);
    return kinds;
}

// One message to a line. A search in the result tells that some finding says a thing, not which
// one.
std::string Messages(const Verdict& v) {
    std::string all;
    for (const Finding& f : v.Listed()) all += f.message + "\n";
    return all;
}

// The findings have to match in full: their number, order, kinds and severities. The names are
// looser, as they need to occur only somewhere in the joined messages.
struct FileCase {
    const char* what;
    std::string name, bytes;
    Kinds findings;     // listed, in order
    std::string names;  // a part of the messages
};

TEST(JudgeFileTest, FindsWhatTheFileGetsWrongByItself) {
    const std::string swallowed =
        "\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\na\r\nzelkt_res_ENG_End\r\n"
        "zelkt_res_CHI_Start\r\nA\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\nr\r\n"
        "\r\nzelkt_res_No.1\r\nzelkt_res_ENG_Start\r\nb\r\nzelkt_res_ENG_End\r\n"
        "zelkt_res_CHI_Start\r\nB\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n\r\n"
        "zelkt_res_Remark00_End\r\n";
    // A dictionary that is right but for its line ends: with the CRs gone, all its lines end in
    // LF. The other LF cases differ in that they change single lines of a CR LF text. std::remove
    // only moves the kept bytes forward, so erase has to cut off the tail.
    std::string lf = SortedDict({{"a", "x", ""}});
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    const FileCase cases[] = {
        {"a sorted dictionary",
         "good.txt",
         SortedDict({{"a", "x", ""}, {"b", "two\r\nlines", ""}}),
         {},
         ""},
        {"text that only resembles markers",
         "resembles.txt",
         Dict({{"k1", "zelkt_res_CHI_En", ""},
               {"k2", "zelkt_res_ENG_End and zelkt_res_No", "zelkt_res_CHI_Start"}}),
         {},
         ""},
        {"duplicates, records out of order, blanks, a CHI outside GBK",
         "bad.txt",
         Dict({{"b", "1", ""},
               {"a", "2", ""},
               {"a", "3", ""},
               {" c ", "4", ""},
               {"d", "\x80 ", ""}}),
         {{kUnreachable, kE},
          {kUnreachable, kE},
          {kUnreachable, kE},
          {"keys with blanks", kW},
          {"CHI texts the game cannot show", kE}},
         "bad.txt record 2 have the same key \"a\""},
        {"a NUL byte ends the text before any record",
         "zero-byte.txt",
         std::string("x\0y", 3),
         {{"NUL bytes", kE}, {"parse errors", kE}},
         "a NUL byte at offset 1 ends the text: the 1 bytes after it are never read"},
        {"no entry marker",
         "none.txt",
         "no markers",
         {{"parse errors", kE}},
         "no records: no \"zelkt_res_No.\" entry marker"},
        {"a section without its end marker",
         "broken.txt",
         "\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nk\r\nzelkt_res_ENG_End\r\n"
         "zelkt_res_CHI_Start\r\nv\r\n",
         {{"parse errors", kE}},
         "parse error at record 0: "},
        {"a record that swallowed the next",
         "swallowed.txt",
         swallowed,
         {{kMisplaced, kE}},
         "swallowed.txt line 10: record 0's Remark00 text runs on into line 12 "
         "(\"zelkt_res_No.1\"): its "
         "\"zelkt_res_Remark00_End\" line is missing"},
        {"a misspelt start marker: the record takes the next one's texts",
         "strat.txt",
         Marked("zelkt_res_ENG_Strat\r\n", kChiEnd) + Marked(kEngStart, kChiEnd),
         {{kMisplaced, kE}},
         "strat.txt line 3: \"zelkt_res_ENG_Strat\" stands where record 0's "
         "\"zelkt_res_ENG_Start\" belongs (a misspelt marker line), so the record takes the ENG "
         "text of line 15, another record's"},
        {"a start marker line ending in LF inside a CR LF text",
         "lf-start.txt",
         Marked("zelkt_res_ENG_Start\n", kChiEnd) + Marked(kEngStart, kChiEnd),
         {{kMisplaced, kE}},
         "lf-start.txt line 3: \"zelkt_res_ENG_Start\" stands where record 0's "
         "\"zelkt_res_ENG_Start\" belongs (its line ends in LF, not CR LF"},
        {"an end marker line ending in LF: the text runs on into the next record",
         "lf-end.txt",
         Marked(kEngStart, "zelkt_res_CHI_End\n") + Marked(kEngStart, kChiEnd),
         {{kMisplaced, kE}},
         "lf-end.txt line 7: record 0's CHI text runs on into line 13 (\"zelkt_res_No.0\"): its "
         "\"zelkt_res_CHI_End\" line is missing, misspelt or ends in LF"},
        {"a remark that ran on past a record whose entry marker is broken too",
         "twice-broken.txt",
         "\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\na\r\nzelkt_res_ENG_End\r\n"
         "zelkt_res_CHI_Start\r\nA\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\nr\r\n"
         "zelkt_res_Remark00_Edn\r\n\r\nzelkt_res_N0.1\r\nzelkt_res_ENG_Start\r\nb\r\n"
         "zelkt_res_ENG_End\r\nzelkt_res_CHI_Start\r\nB\r\nzelkt_res_CHI_End\r\n"
         "zelkt_res_Remark00_Start\r\n\r\nzelkt_res_Remark00_End\r\n",
         {{kMisplaced, kE}},
         "twice-broken.txt line 10: record 0's Remark00 text runs on into line 20 "
         "(\"zelkt_res_Remark00_Start\")"},
        {"a line break before an end marker in LF: the parse cuts the text",
         "cut.txt",
         "\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nkey\nzelkt_res_ENG_End\r\n"
         "zelkt_res_CHI_Start\r\nA\r\nzelkt_res_CHI_End\r\nzelkt_res_Remark00_Start\r\n\r\n"
         "zelkt_res_Remark00_End\r\n",
         {{kMisplaced, kE}},
         "cut.txt line 5: \"zelkt_res_ENG_End\" follows a line that ends in LF, not CR LF, so the "
         "parse cuts the end of record 0's ENG text"},
        {"a record whose entry marker the parse does not see",
         "unseen.txt",
         Marked(kEngStart, kChiEnd) + "\nzelkt_res_No.1\nzelkt_res_ENG_Start\r\nb\r\n" +
             Marked(kEngStart, kChiEnd).substr(42),
         {{kMisplaced, kE}},
         "unseen.txt line 13: \"zelkt_res_No.1\" stands outside every record the parse reads (a "
         "line end here is LF, not CR LF), so the record there is never read"},
        {"markers in a remark, a lone entry marker line among them, stay part of it",
         "remark.txt",
         SortedDict(
             {{"a", "x", "zelkt_res_ENG_Start\r\nold\r\nzelkt_res_ENG_End\r\nzelkt_res_No.7"},
              {"b", "y", "see\r\nzelkt_res_No.3\r\nzelkt_res_CHI_End"}}),
         {},
         ""},
        {"blank lines between the markers take nothing from another record",
         "blank.txt",
         Marked("\r\nzelkt_res_ENG_Start\r\n", kChiEnd) + "\r\n\r\n" + Marked(kEngStart, kChiEnd) +
             "\r\n\r\n\r\nzelkt_res_All_End\r\n",
         {{kUnreachable, kE}},
         "blank.txt record 1 have the same key \"k\""},
        {"LF line ends: nothing else is judged",
         "lf.txt",
         lf,
         {{"texts in the wrong encoding", kE}},
         "its lines end in LF, not CR LF"},
        {"a CSV text holding a marker",
         "m.csv",
         "key,translation\r\nk,\"a\r\nzelkt_res_CHI_End\r\nb\"\r\n",
         {{"markers inside texts", kE}},
         "which the dictionary's text format cannot hold"},
        {"a NUL in a CSV field is named by the record's line",
         "nul.csv",
         std::string("key,translation\r\nb,x\r\na,A\0B\r\n", 29),
         {{"NUL bytes", kE}},
         "nul.csv line 3 (key \"a\"): its CHI text holds a NUL byte, which the dictionary's "
         "text format cannot hold"},
        {"a NUL in a PO msgstr alike",
         "nul.po",
         "#. a\\000b\nmsgctxt \"k\"\nmsgid \"s\"\nmsgstr \"\\000\"\n",
         {{"NUL bytes", kE}},
         "nul.po line 2 (key \"k\"): its CHI text holds a NUL byte"},
        {"a NUL in a UTF-8 dictionary text is named by its line, not its GBK offset",
         "nul-utf8.txt",
         std::string("\r\nzelkt_res_No.0\r\nzelkt_res_ENG_Start\r\nk\r\nzelkt_res_ENG_End\r\n"
                     "zelkt_res_CHI_Start\r\n\xE4\xBD\xA0\0\r\nzelkt_res_CHI_End\r\n",
                     107),
         {{"NUL bytes", kE}},
         "a NUL byte on line 7 ends the text"},
        {"a PO file with no entries has nothing to install",
         "none.po",
         "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n",
         {{rpkg::cli::kNothingToInstall, kW}},
         "none.po: holds no entries, so there is nothing to install from it"},
        {"a PO file of untranslated entries alike",
         "untranslated.po",
         "msgctxt \"k\"\nmsgid \"Hello.\"\nmsgstr \"\"\n",
         {{rpkg::cli::kNothingToInstall, kW}},
         "untranslated.po: holds no translated entries, so there is nothing to install"},
        {"a CSV file of a header row alone",
         "header.csv",
         "key,translation\r\n",
         {{rpkg::cli::kNothingToInstall, kW}},
         "header.csv: holds no rows, so there is nothing to install from it"},
        {"a CSV key twice",
         "dup.csv",
         "key,translation\r\nk,a\r\nk,b\r\n",
         {{kUnreachable, kE}},
         "dup.csv line 3 have the same key \"k\""},
        {"a PO entry without msgctxt",
         "nokey.po",
         "msgid \"Hello.\"\nmsgstr \"Ni hao\"\n",
         {{rpkg::cli::kEntriesWithoutKey, kW}},
         "its msgid \"Hello.\" was taken as the key"},
    };
    TempDir dir;
    for (const FileCase& c : cases) {
        // Puts the case's description into the failure output, since the checks below are the same
        // lines for all the cases.
        SCOPED_TRACE(c.what);
        const TranslationFile file = Read(dir, c.name, c.bytes);
        // A new verdict for each case, as a verdict adds up what it is given and would carry the
        // counts of one case into the next.
        Verdict v;
        rpkg::cli::JudgeFile(file, v);
        EXPECT_EQ(KindsOf(v), c.findings) << Messages(v);
        // The expected counts come from the expected list. The bad.txt case lists five findings,
        // four of them errors, so Errors() has to be 4 and Warnings() 5 - 4 = 1. This holds only
        // while a case has no finding that is counted but not listed, so a case must stay within
        // the default number listed per kind.
        const auto errors = std::count_if(c.findings.begin(), c.findings.end(),
                                          [](const auto& k) { return k.second == kE; });
        EXPECT_EQ(v.Errors(), static_cast<std::size_t>(errors));
        EXPECT_EQ(v.Warnings(), c.findings.size() - static_cast<std::size_t>(errors));
        // An empty part is found at position 0 even in an empty string, so the cases without
        // findings pass this check.
        EXPECT_NE(Messages(v).find(c.names), std::string::npos) << Messages(v);
    }
}

// A package of one movie with "Hello." and a text of two lines (CR LF); with `shared`, a second
// movie laid out alike whose first subtitle says something else under the same key.
class JudgeAgainstPackageTest : public ::testing::Test {
  protected:
    // May be called again within a test: it writes game.pkg anew and sets info, key0 and key1 from
    // it. The first movie does not depend on `shared`, so both keys come out the same each time.
    void Build(bool shared) {
        const mt::SubtitleSpec hello{{0x1800, 0, 0, 0, 0, 0, 0, 1000, 0, 3000}, "Hello.", 8};
        const mt::SubtitleSpec lines{
            {0x1800, 0, 0, 0, 0, 0, 0, 1000, 3000, 2000}, "Two\r\nlines", 8};
        // Has the same words as `hello` and another text. It also follows an equal first chunk in
        // its movie, so it gets the same offset, index and words, and with them the key of
        // "Hello.".
        const mt::SubtitleSpec other{{0x1800, 0, 0, 0, 0, 0, 0, 1000, 0, 3000}, "Press B.", 8};
        const mt::Bytes crid = mt::MakeCridChunk(), first = mt::MakeSubtitle(hello);
        const mt::Bytes movie = mt::Concat({crid, first, mt::MakeSubtitle(lines)});
        const mt::Bytes second = mt::Concat({crid, mt::MakeSubtitle(other)});
        // A subtitle's key is made from the byte offset of its chunk in the movie, its index and
        // its words; the text is no part of it. The offsets here follow the order in which the
        // chunks are joined above, so the two have to change together.
        key0 = mt::ExpectedKey(static_cast<std::uint32_t>(crid.size()), 0, hello.words);
        key1 =
            mt::ExpectedKey(static_cast<std::uint32_t>(crid.size() + first.size()), 1, lines.words);
        rpkgtest::TestPackage package;
        package.entries.push_back({0xA, std::string(movie.begin(), movie.end()), 0});
        if (shared) package.entries.push_back({0xB, std::string(second.begin(), second.end()), 0});
        package.metadata = rpkgtest::MetadataWithFxfg(32, 4);
        rpkgtest::WriteBytes(dir / "game.pkg", rpkgtest::BuildPackage(package));
        std::string problem;
        ASSERT_TRUE(rpkgpatch::ReadPackageInfo(dir / "game.pkg", rpkgpatch::PackageVariant::kPlain,
                                               info, problem))
            << problem;
    }

    // A CSV of (key, source, translation) rows.
    static std::string Csv(const std::vector<std::vector<std::string>>& rows) {
        // Only the key is quoted and nothing is escaped. A source or translation must therefore
        // hold no comma, quote or line break, and a key no quote. Fields are taken by index, so a
        // row needs at least three.
        std::string csv = "key,source,translation\r\n";
        for (const auto& row : rows) csv += "\"" + row[0] + "\"," + row[1] + "," + row[2] + "\r\n";
        return csv;
    }

    // Holds both the package and the translations the cases write, so no case may be named
    // game.pkg.
    TempDir dir;
    rpkgpatch::PackageInfo info;
    // Empty until Build has run.
    std::string key0, key1;
};

// `translated` counts subtitles, not records: in the shared case one record reaches a subtitle in
// each of the two movies and gives 2. Sources are compared only where the file carries them, so
// the dictionary texts expect 0 and the CSV files 2.
struct PackageCase {
    const char* what;
    bool shared;
    std::string name, bytes;
    Kinds findings;  // those against the package, listed in order
    std::uint32_t translated;
    std::size_t unmatched, hidden, sourcesCompared, sourcesDiffer;
};

TEST_F(JudgeAgainstPackageTest, FindsWhatThePackageShowsOfTheTranslation) {
    // The table below needs the keys before the loop starts, hence this build ahead of the one
    // each case makes.
    Build(false);
    const std::string k0 = key0, k1 = key1;
    // The two CSV cases mark the bound between a warning and an error: with 1 of 2 sources
    // differing the file only gets its warning, with 2 of 2 it is also judged to be made for
    // something else. In the hidden case Dict keeps "zzz" ahead of k0, and the lookup of k0 misses
    // its record, so nothing counts as translated.
    const PackageCase cases[] = {
        {"a translation of one subtitle",
         false,
         "one.txt",
         SortedDict({{k0, "Ni hao", ""}}),
         {},
         1,
         0,
         0,
         0,
         0},
        {"a key of no subtitle",
         false,
         "extra.txt",
         SortedDict({{k0, "Ni hao", ""}, {"zzz", "z", ""}}),
         {{"keys that match no subtitle", kW}},
         1,
         1,
         0,
         0,
         0},
        {"no key of any subtitle",
         false,
         "other.txt",
         SortedDict({{"zzz", "z", ""}}),
         {{"keys that match no subtitle", kW}, {"a translation that matches nothing", kE}},
         0,
         1,
         0,
         0,
         0},
        {"a record the order hides is no unmatched key",
         false,
         "hidden.txt",
         Dict({{"zzz", "z", ""}, {k0, "Ni hao", ""}}),
         {{"keys that match no subtitle", kW}, {"a translation that matches nothing", kE}},
         0,
         1,
         1,
         0,
         0},
        {"one source of two is not the package's text",
         false,
         "half.csv",
         Csv({{k0, "Hello.", "Ni hao"}, {k1, "Other.", "Liang hang"}}),
         {{"sources that are not the package's text", kW}},
         2,
         0,
         0,
         2,
         1},
        {"most sources are not the package's texts",
         false,
         "other.csv",
         Csv({{k0, "Hi.", "Ni hao"}, {k1, "Other.", "Liang hang"}}),
         {{"sources that are not the package's text", kW},
          {"sources that are not the package's text", kW},
          {"a file made for something else", kE}},
         2,
         0,
         0,
         2,
         2},
        {"a translation that breaks lines with LF",
         false,
         "lf.txt",
         SortedDict({{k1, "Liang\nhang", ""}}),
         {{"line breaks that differ from the subtitle's", kW}},
         1,
         0,
         0,
         0,
         0},
        {"a key that two texts share",
         true,
         "shared.txt",
         SortedDict({{k0, "Ni hao", ""}}),
         {{"keys shared by subtitles with different texts", kW}},
         2,
         0,
         0,
         0,
         0},
    };
    for (const PackageCase& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.shared);
        const TranslationFile file = Read(dir, c.name, c.bytes);
        Verdict v;
        rpkg::cli::JudgeFile(file, v);
        // JudgeAgainstPackage adds to the same verdict, so the number listed so far marks where
        // the findings against the package begin.
        const std::size_t ofFile = v.Listed().size();
        rpkg::cli::PackageFindings found;
        const rpkg::cli::Status judged = rpkg::cli::JudgeAgainstPackage(file, info, v, found);
        // ASSERT, since the findings and counts checked below mean something only when the judging
        // went through.
        ASSERT_TRUE(judged.ok()) << judged.failure().Message();
        // Kept in a variable because KindsOf returns a new vector at each call, and the two
        // iterators below have to come from the same one.
        const Kinds all = KindsOf(v);
        EXPECT_EQ(Kinds(all.begin() + static_cast<std::ptrdiff_t>(ofFile), all.end()), c.findings)
            << Messages(v);
        EXPECT_EQ(found.coverage.translated, c.translated);
        EXPECT_EQ(found.unmatchedAll, c.unmatched);
        // The findings alone do not tell all the cases apart. The one without any subtitle's key
        // and the one with a hidden record expect the same kinds, and only this count, 0 against
        // 1, separates them.
        EXPECT_EQ(found.hiddenAll, c.hidden);
        EXPECT_EQ(found.sourcesCompared, c.sourcesCompared);
        EXPECT_EQ(found.sourcesDiffer, c.sourcesDiffer);
    }
}

// The verdict's bookkeeping: the first `shown` of a kind listed and the rest counted, counts
// without messages, an option's downgrade of one kind to warnings, a kind a command settles
// itself dropped, and the refusal's summary of the errors by kind.
TEST(VerdictTest, ListsTheFirstOfEachKindAndCountsTheRest) {
    // The limit of 2 applies to each kind by itself, not to the whole list.
    Verdict v(2);
    // "dup 0" and "dup 1" are listed, while "dup 2" is over the limit and only counted.
    for (int i = 0; i < 3; ++i) v.Error("duplicate keys", "dup " + std::to_string(i));
    v.Warning("blanks", "blank 0");
    v.Count("shared keys", kW, 4);
    v.Error("bad texts", "text 0");

    // Totals include what is not listed: 3 duplicates and 1 bad text make 4 errors, 1 blank and
    // the 4 counted shared keys make 5 warnings.
    EXPECT_EQ(v.Errors(), 4u);
    EXPECT_EQ(v.Warnings(), 5u);
    // Listed in the order of the calls, across kinds. The shared keys came without a message and
    // so are absent.
    EXPECT_EQ(
        KindsOf(v),
        (Kinds{{"duplicate keys", kE}, {"duplicate keys", kE}, {"blanks", kW}, {"bad texts", kE}}));
    // Holds only kinds with something left over: one duplicate past the limit and all four shared
    // keys. Kinds listed in full have no entry.
    const auto more = v.NotListed();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more.at("duplicate keys"), std::make_pair(std::size_t{1}, kE));
    EXPECT_EQ(more.at("shared keys"), std::make_pair(std::size_t{4}, kW));
    // Counts all three duplicates, the unlisted one too, and leaves warnings out. The kinds do not
    // stand in the order of the calls: "bad texts" came last and is named first.
    EXPECT_EQ(v.ErrorSummary(), "1 of bad texts, 3 of duplicate keys");

    // Moves the whole kind, listed or not: errors go from 4 to 4 - 3 = 1 and warnings from 5 to 5
    // + 3 = 8. The findings stay in the list and only their severity changes.
    v.Downgrade("duplicate keys");
    EXPECT_EQ(v.Errors(), 1u);
    EXPECT_EQ(v.Warnings(), 8u);
    EXPECT_EQ(v.Listed()[0].severity, kW);
    EXPECT_EQ(v.NotListed().at("duplicate keys").second, kW);
    EXPECT_EQ(v.ErrorSummary(), "1 of bad texts");
    v.Downgrade("blanks");  // warnings already: nothing changes
    EXPECT_EQ(v.Warnings(), 8u);

    // Takes the kind out of both the list and the totals, so the warnings fall from 8 to 7.
    v.Drop("blanks");
    EXPECT_EQ(v.Warnings(), 7u);
    EXPECT_EQ(KindsOf(v),
              (Kinds{{"duplicate keys", kW}, {"duplicate keys", kW}, {"bad texts", kE}}));
    // The last error goes. The summary is then an empty string, though the 7 warnings of duplicate
    // and shared keys remain.
    v.Drop("bad texts");
    EXPECT_EQ(v.Errors(), 0u);
    EXPECT_EQ(v.ErrorSummary(), "");
}

}  // namespace
