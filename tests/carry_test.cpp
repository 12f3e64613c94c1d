// The carry of a translation to a new version of a package, fed subtitles in walk order as the
// package walks give them: which old translation each new subtitle takes (same entry hash, then
// same timing, then nearest position, then walk order), what is marked for review, keys that
// several subtitles share, movies removed and added, and the templates the records make.
#include "translation/carry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "rpkgpatch/package_info.h"
#include "support/dict_builder.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using rpkg::cli::CarriedRecord;
using rpkg::cli::CarriedRecords;
using rpkg::cli::Carry;
using rpkg::cli::kReviewMark;
using rpkg::cli::NoticeKind;
using rpkg::cli::OldTranslation;
using rpkg::cli::OldTranslations;
using rpkg::cli::PlacedSubtitle;
using rpkgpatch::dicttest::DictRecord;

// A subtitle of language 0 timed in milliseconds.
PlacedSubtitle Sub(std::uint64_t hash, std::uint32_t position, const std::string& key,
                   const std::string& text, std::uint32_t start, std::uint32_t duration = 1000) {
    PlacedSubtitle s;
    s.hash = hash;
    s.position = position;
    s.key = key;
    s.text = text;
    s.timing[0] = 0;
    s.timing[1] = 1000;
    s.timing[2] = start;
    s.timing[3] = duration;
    return s;
}

// A subtitle of the old package with the old dictionary's record for its key (none when chi is
// empty).
struct OldSub {
    PlacedSubtitle s;
    std::string chi;
    std::string remark;
};
// A subtitle of the new package in the entry of the given index.
struct NewSub {
    std::uint32_t entry;
    PlacedSubtitle s;
};

// The old dictionary: a record per old subtitle with a translation (once per key), and `extra`
// records, sorted by key as the lookups need.
std::unique_ptr<rpkgpatch::MVTStringDict> OldDictionary(const std::vector<OldSub>& old,
                                                        std::vector<DictRecord> extra = {}) {
    std::vector<DictRecord> records = std::move(extra);
    for (const OldSub& o : old) {
        const bool known = std::any_of(records.begin(), records.end(),
                                       [&](const DictRecord& r) { return r.eng == o.s.key; });
        if (!o.chi.empty() && !known) records.push_back({o.s.key, o.chi, o.remark});
    }
    std::sort(records.begin(), records.end(),
              [](const DictRecord& a, const DictRecord& b) { return a.eng < b.eng; });
    auto dict = std::make_unique<rpkgpatch::MVTStringDict>();
    const std::string text = rpkgpatch::dicttest::DictText(records);
    if (!records.empty()) {
        EXPECT_EQ(dict->LoadFromTXTBufferA(text.c_str()), records.size());
    }
    return dict;
}

// What a new record should be.
struct Expected {
    std::string key, chi;
    Carry carry;
};

struct CarryCase {
    const char* what;
    std::vector<OldSub> old;
    std::vector<NewSub> fresh;
    std::vector<Expected> records;
    // Texts of the old translations no new subtitle took.
    std::vector<std::string> notPlaced;
    // The old translations collected, and the keys that new subtitles of different texts share.
    std::size_t oldTranslations = 0, sharedKeys = 0;
};

void PrintTo(const CarryCase& c, std::ostream* os) {
    *os << c.what;
}

// Entry hashes: A, B and C in both versions, D only in the new one.
constexpr std::uint64_t kA = 0xA, kB = 0xB, kC = 0xC, kD = 0xD;

const CarryCase kCases[] = {
    {"the same timing is carried exactly",
     {{Sub(kA, 0, "a0", "Hello.", 0), "Ni hao", ""}},
     {{0, Sub(kA, 0, "n0", "Hello.", 0)}},
     {{"n0", "Ni hao", Carry::kExact}},
     {},
     1,
     0},
    {"another start or duration is carried for review",
     {{Sub(kA, 0, "a0", "Hello.", 0), "Ni hao", ""},
      {Sub(kA, 1, "a1", "Storm.", 1000), "Feng bao", ""}},
     {{0, Sub(kA, 0, "n0", "Hello.", 500)}, {0, Sub(kA, 1, "n1", "Storm.", 1000, 900)}},
     {{"n0", "Ni hao", Carry::kRetimed}, {"n1", "Feng bao", Carry::kRetimed}},
     {},
     2,
     0},
    {"a text never translated keeps its wording",
     {{Sub(kA, 0, "a0", "Hello.", 0), "Ni hao", ""}},
     {{0, Sub(kA, 0, "n0", "Intro.", 0)}, {0, Sub(kA, 1, "n1", "Hello.", 1000)}},
     {{"n0", "Intro.", Carry::kUntranslated}, {"n1", "Ni hao", Carry::kRetimed}},
     {},
     1,
     0},
    {"a record that holds its subtitle's own text translates nothing",
     {{Sub(kA, 0, "a0", "Untouched.", 0), "Untouched.", ""}},
     {{0, Sub(kA, 0, "n0", "Untouched.", 0)}},
     {{"n0", "Untouched.", Carry::kUntranslated}},
     {},
     0,
     0},
    {"the movie of the same entry hash wins over a better timing elsewhere",
     {{Sub(kA, 0, "a0", "Yes.", 1000), "Shi de", ""}, {Sub(kB, 0, "b0", "Yes.", 5000), "Dui", ""}},
     {{0, Sub(kB, 0, "n0", "Yes.", 1000)}},
     {{"n0", "Dui", Carry::kRetimed}},
     {"Yes."},
     2,
     0},
    {"within the movie, the same timing wins over the nearer position",
     {{Sub(kA, 0, "a0", "Yes.", 0), "X", ""}, {Sub(kA, 3, "a3", "Yes.", 3000), "Y", ""}},
     {{0, Sub(kA, 0, "n0", "Yes.", 3000)}},
     {{"n0", "Y", Carry::kExact}},
     {"Yes."},
     2,
     0},
    {"without the same timing, the nearest position wins",
     {{Sub(kA, 0, "a0", "Yes.", 0), "X", ""}, {Sub(kA, 4, "a4", "Yes.", 4000), "Y", ""}},
     {{0, Sub(kA, 3, "n3", "Yes.", 9000)}, {0, Sub(kA, 1, "n1", "Yes.", 8000)}},
     {{"n3", "Y", Carry::kRetimed}, {"n1", "X", Carry::kRetimed}},
     {},
     2,
     0},
    {"a tie goes to the first in the old package's walk",
     {{Sub(kA, 2, "a2", "Yes.", 0), "X", ""}, {Sub(kB, 0, "b0", "Yes.", 0), "Y", ""}},
     {{0, Sub(kC, 1, "c1", "Yes.", 0)}},
     {{"c1", "X", Carry::kExact}},
     {"Yes."},
     2,
     0},
    {"a removed movie's translations are not placed; an added movie takes others'",
     {{Sub(kA, 0, "a0", "Yes.", 0), "Shi de", ""},
      {Sub(kC, 0, "c0", "Only in old.", 500), "Jiu", ""}},
     {{0, Sub(kA, 0, "n0", "Yes.", 0)}, {1, Sub(kD, 0, "d0", "Yes.", 7000)}},
     {{"n0", "Shi de", Carry::kExact}, {"d0", "Shi de", Carry::kRetimed}},
     {"Only in old."},
     2,
     0},
    {"a text translated alike at two places is placed at both by one carry",
     {{Sub(kA, 0, "a0", "Yes.", 0), "Shi de", ""}, {Sub(kB, 0, "b0", "Yes.", 0), "Shi de", ""}},
     {{0, Sub(kA, 0, "n0", "Yes.", 0)}},
     {{"n0", "Shi de", Carry::kExact}},
     {},
     2,
     0},
    {"the same movie in two old entries gives one translation",
     {{Sub(kA, 0, "k0", "Yes.", 0), "Shi de", ""}, {Sub(kB, 0, "k0", "Yes.", 0), "", ""}},
     {{0, Sub(kC, 0, "n0", "Yes.", 0)}},
     {{"n0", "Shi de", Carry::kExact}},
     {},
     1,
     0},
    {"a key walked again (the same movie in two entries) makes no second record",
     {{Sub(kA, 0, "a0", "Yes.", 0), "Shi de", ""}},
     {{0, Sub(kA, 0, "n0", "Yes.", 0)}, {1, Sub(kB, 0, "n0", "Yes.", 0)}},
     {{"n0", "Shi de", Carry::kExact}},
     {},
     1,
     0},
    {"a key shared by different texts keeps the first text's carry",
     {{Sub(kA, 0, "a0", "Press A.", 0), "An A", ""}, {Sub(kB, 0, "b0", "Press B.", 0), "An B", ""}},
     {{0, Sub(kA, 0, "n0", "Press A.", 0)}, {1, Sub(kB, 0, "n0", "Press B.", 0)}},
     {{"n0", "An A", Carry::kExact}},
     {"Press B."},
     2,
     1},
};

class CarryTest : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarryTest, TakesTheTranslationTheRuleChooses) {
    const CarryCase& c = GetParam();
    const auto dict = OldDictionary(c.old);
    OldTranslations old(*dict);
    for (const OldSub& o : c.old) old.Add(o.s);
    CarriedRecords made(old);
    for (const NewSub& n : c.fresh) made.Add(n.entry, n.s);

    ASSERT_EQ(made.Records().size(), c.records.size());
    std::size_t exact = 0, retimed = 0, untranslated = 0;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        const CarriedRecord& got = made.Records()[i];
        const Expected& want = c.records[i];
        EXPECT_EQ(got.record.eng, want.key) << i;
        EXPECT_EQ(got.record.chi, want.chi) << i;
        EXPECT_EQ(got.carry, want.carry) << i;
        exact += want.carry == Carry::kExact;
        retimed += want.carry == Carry::kRetimed;
        untranslated += want.carry == Carry::kUntranslated;
        // Only a carry to another timing is marked, in every format.
        const bool marked = got.record.remark.rfind(kReviewMark, 0) == 0;
        EXPECT_EQ(marked, want.carry == Carry::kRetimed) << got.record.remark;
    }
    EXPECT_EQ(made.Counts().exact, exact);
    EXPECT_EQ(made.Counts().retimed, retimed);
    EXPECT_EQ(made.Counts().untranslated, untranslated);

    std::vector<std::string> notPlaced;
    for (const OldTranslation& t : old.All()) {
        if (!t.placed) notPlaced.push_back(t.source.text);
    }
    EXPECT_EQ(notPlaced, c.notPlaced);
    EXPECT_EQ(old.NotPlaced(), c.notPlaced.size());
    EXPECT_EQ(old.All().size(), c.oldTranslations);
    EXPECT_EQ(made.Shared().Keys(), c.sharedKeys);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CarryCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p) {
                                 const char ch = *p;
                                 const bool word = (ch >= 'a' && ch <= 'z') ||
                                                   (ch >= 'A' && ch <= 'Z') ||
                                                   (ch >= '0' && ch <= '9');
                                 if (word) name += ch;
                                 if (!word && !name.empty() && name.back() != '_') name += '_';
                             }
                             while (!name.empty() && name.back() == '_') name.pop_back();
                             return name;
                         });

// The remarks: the template's for an exact carry, the review mark with the old timing for another
// timing, the team's own remark carried after either, and the other entries of a key walked again.
TEST(CarryRemarkTest, NamesTheOldTimingAndKeepsTheTeamsRemark) {
    const PlacedSubtitle oldHello = Sub(kA, 0, "a0", "Hello.", 0);
    const PlacedSubtitle oldYes = Sub(kA, 1, "a1", "Yes.", 1000);
    const PlacedSubtitle oldBye = Sub(kA, 2, "a2", "Bye.", 2000);
    const std::vector<OldSub> oldSubs = {{oldHello, "Ni hao", "check the tone"},
                                         {oldYes, "Shi de", oldYes.Remark()},
                                         {oldBye, "Zai jian", "review: earlier carry"}};
    const auto dict = OldDictionary(oldSubs);
    OldTranslations old(*dict);
    for (const OldSub& o : oldSubs) old.Add(o.s);
    CarriedRecords made(old);
    const PlacedSubtitle hello = Sub(kB, 0, "b0", "Hello.", 500),
                         yes = Sub(kB, 1, "b1", "Yes.", 1000), bye = Sub(kB, 2, "b2", "Bye.", 2000);
    for (const PlacedSubtitle& s : {hello, yes, bye}) made.Add(0, s);
    made.Add(1, Sub(kC, 0, "b1", "Yes.", 1000));

    ASSERT_EQ(made.Records().size(), 3u);
    EXPECT_EQ(made.Records()[0].record.remark,
              std::string(kReviewMark) + "the timing changed (translated for: " +
                  oldHello.Remark() + "); " + hello.Remark() + "; earlier remark: check the tone");
    // A remark rpkg wrote itself (a template's, an earlier review mark) is not carried.
    EXPECT_EQ(made.Records()[1].record.remark, yes.Remark() + "; also entry 000000000000000Ch");
    EXPECT_EQ(made.Records()[2].record.remark, bye.Remark());
    EXPECT_EQ(made.Counts().movies, 2u);
}

// What the collection says of the old dictionary: records no subtitle's key finds, and a
// dictionary that translates nothing of the package (a patched package given as the old one).
TEST(OldTranslationsTest, NotesRecordsThatTranslateNoSubtitle) {
    const std::vector<OldSub> subs = {{Sub(kA, 0, "a0", "Hello.", 0), "Ni hao", ""}};
    {
        const auto dict = OldDictionary(subs, {{"stale", "x", ""}, {"zzz", "y", ""}});
        OldTranslations old(*dict);
        for (const OldSub& o : subs) old.Add(o.s);
        EXPECT_EQ(old.UnusedRecords(), 2u);
        const std::vector<std::string> notes = old.Notes("old.txt", "old.pkg");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0],
                  "old.txt: 2 of 3 records translate no subtitle of old.pkg and are not carried "
                  "(rpkg dict check old.txt --package old.pkg lists them)");
    }
    {
        // The package already carries the translations: every record holds its subtitle's text.
        const auto dict = OldDictionary(subs);
        OldTranslations old(*dict);
        old.Add(Sub(kA, 0, "a0", "Ni hao", 0));
        EXPECT_EQ(old.UnusedRecords(), 0u);
        const std::vector<std::string> notes = old.Notes("old.txt", "old.pkg");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].rfind("old.txt translates none of the subtitles of old.pkg: ", 0), 0u)
            << notes[0];
    }
}

// The templates: in key order, a carry for review fuzzy in PO and "timing changed" in the CSV's
// column review, a subtitle without text left out of PO only, and a text UTF-8 cannot take
// refused with its record named.
TEST(RenderCarriedTest, MarksTheReviewInEachTemplate) {
    const std::vector<OldSub> subs = {{Sub(kA, 0, "a0", "Hello.", 0), "Ni hao", ""},
                                      {Sub(kA, 1, "a1", "Yes.", 1000), "Shi de", ""}};
    const auto dict = OldDictionary(subs);
    OldTranslations old(*dict);
    for (const OldSub& o : subs) old.Add(o.s);
    CarriedRecords made(old);
    made.Add(0, Sub(kA, 0, "z0", "Hello.", 0));
    made.Add(0, Sub(kA, 1, "m1", "Yes.", 1500));
    made.Add(0, Sub(kA, 2, "b2", "", 3000));

    const auto csv = rpkg::cli::RenderCarried("csv", "new.pkg", made.Records());
    ASSERT_TRUE(csv.ok()) << csv.failure().Message();
    EXPECT_EQ(csv->withoutText, 0u);
    const std::string& rows = csv->bytes;
    EXPECT_NE(rows.find(",review\r\n"), std::string::npos);
    // b2 < m1 < z0.
    const std::size_t b2 = rows.find("\r\nb2,"), m1 = rows.find("\r\nm1,"),
                      z0 = rows.find("\r\nz0,");
    ASSERT_NE(b2, std::string::npos);
    ASSERT_NE(m1, std::string::npos);
    ASSERT_NE(z0, std::string::npos);
    EXPECT_LT(b2, m1);
    EXPECT_LT(m1, z0);
    EXPECT_NE(rows.find(",timing changed\r\n", m1), std::string::npos);
    EXPECT_LT(rows.find(",timing changed\r\n", m1), z0);
    EXPECT_EQ(rows.substr(rows.size() - 3), ",\r\n");  // z0, exact: an empty cell

    const auto po = rpkg::cli::RenderCarried("po", "new.pkg", made.Records());
    ASSERT_TRUE(po.ok()) << po.failure().Message();
    EXPECT_EQ(po->withoutText, 1u);
    const std::string& entries = po->bytes;
    EXPECT_EQ(entries.find("msgctxt \"b2\""), std::string::npos);
    const std::size_t fuzzy = entries.find("#, fuzzy\nmsgctxt \"m1\"");
    EXPECT_NE(fuzzy, std::string::npos);
    EXPECT_EQ(entries.find("#, fuzzy", fuzzy + 1), std::string::npos);

    // A carried text that is not GBK (a lone lead byte).
    made.Records()[0].record.chi = "\x81";
    const auto bad = rpkg::cli::RenderCarried("csv", "new.pkg", made.Records());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().subject, made.Records()[0].record.where);
    EXPECT_EQ(bad.failure().what.rfind("the translation is not GBK (", 0), 0u)
        << bad.failure().what;
}

// CarryOver walks both packages: the old walk's notes come before the first record, each record
// is a report line as it is made only when asked for, and a package that cannot be read fails
// before anything of it is told.
TEST(CarryOverTest, TellsTheOldNotesThenEachRecordInWalkOrder) {
    namespace mt = rpkgpatch::movietest;
    const mt::SubtitleSpec hello{{0x1800, 0, 0, 0, 0, 0, 0, 1000, 0, 3000}, "Hello.", 8};
    const mt::SubtitleSpec press{{0x1800, 0, 0, 0, 0, 0, 0, 1000, 3000, 2000}, "Press B.", 8};
    const mt::Bytes crid = mt::MakeCridChunk(), first = mt::MakeSubtitle(hello);
    const std::string key0 =
        mt::ExpectedKey(static_cast<std::uint32_t>(crid.size()), 0, hello.words);
    const std::string key1 =
        mt::ExpectedKey(static_cast<std::uint32_t>(crid.size() + first.size()), 1, press.words);
    rpkgtest::TempDir dir;
    const auto package = [&](const std::string& name, const mt::Bytes& movie) {
        rpkgtest::TestPackage p;
        p.entries.push_back({kA, std::string(movie.begin(), movie.end()), 0});
        p.metadata = rpkgtest::MetadataWithFxfg(32, 4);
        rpkgtest::WriteBytes(dir / name, rpkgtest::BuildPackage(p));
        rpkgpatch::PackageInfo info;
        std::string problem;
        EXPECT_TRUE(rpkgpatch::ReadPackageInfo(dir / name, rpkgpatch::PackageVariant::kPlain, info,
                                               problem))
            << problem;
        return info;
    };
    const rpkgpatch::PackageInfo oldInfo = package("old.pkg", mt::Concat({crid, first}));
    const rpkgpatch::PackageInfo newInfo =
        package("new.pkg", mt::Concat({crid, first, mt::MakeSubtitle(press)}));
    const std::string entry = rpkgpatch::ReplacementFileName(kA);
    const std::string noted =
        "old.txt: 1 of 2 records translate no subtitle of old.pkg and are not carried (rpkg dict "
        "check old.txt --package old.pkg lists them)";

    for (const bool eachRecord : {false, true}) {
        SCOPED_TRACE(eachRecord ? "each record told" : "records not told");
        const auto dict = OldDictionary({}, {{key0, "Ni hao", ""}, {"stale", "x", ""}});
        OldTranslations old(*dict);
        CarriedRecords made(old);
        rpkg::cli::KeptNotices told;
        const rpkg::cli::Status carried = rpkg::cli::CarryOver(
            oldInfo, newInfo, old, made, {"old.txt", "old.pkg", eachRecord}, told);
        ASSERT_TRUE(carried.ok()) << carried.failure().Message();
        ASSERT_EQ(made.Records().size(), 2u);
        std::vector<std::pair<NoticeKind, std::string>> notices;
        for (const rpkg::cli::Notice& n : told.notices) notices.emplace_back(n.kind, n.text);
        std::vector<std::pair<NoticeKind, std::string>> expected = {{NoticeKind::kNote, noted}};
        if (eachRecord) {
            expected.emplace_back(NoticeKind::kReport, "  entry " + entry + ", key " + key0 +
                                                           ": exact: \"Hello.\" -> \"Ni hao\"\n");
            expected.emplace_back(NoticeKind::kReport, "  entry " + entry + ", key " + key1 +
                                                           ": untranslated: \"Press B.\"\n");
        }
        EXPECT_EQ(notices, expected);
    }

    // The new package gone after it was opened: the walk of the old one told its notes, the new
    // one's fails.
    std::remove((dir / "new.pkg").c_str());
    const auto dict = OldDictionary({}, {{key0, "Ni hao", ""}, {"stale", "x", ""}});
    OldTranslations old(*dict);
    CarriedRecords made(old);
    rpkg::cli::KeptNotices told;
    const rpkg::cli::Status carried =
        rpkg::cli::CarryOver(oldInfo, newInfo, old, made, {"old.txt", "old.pkg", true}, told);
    EXPECT_FALSE(carried.ok());
    ASSERT_EQ(told.notices.size(), 1u);
    EXPECT_EQ(told.notices[0].text, noted);
    EXPECT_TRUE(made.Records().empty());
}

}  // namespace
