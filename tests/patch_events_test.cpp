// What the patch call tells a tool: a dry run that goes through everything and changes nothing,
// inputs kept on request, the events the tool builds its summary from (the dictionary as
// loaded, every subtitle key with the record it found, replacement files that replaced
// nothing), and a dictionary file that is there but cannot be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "rpkgpatch/package_patcher.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
namespace mt = rpkgpatch::movietest;
using rpkgpatch::PackageVariant;
using rpkgpatch::PatchObserver;
using rpkgpatch::PatchStatus;
using rpkgpatch::UnusedReplacement;

std::string Str(const mt::Bytes& b) {
    return std::string(b.begin(), b.end());
}

struct Events : PatchObserver {
    bool decline = false;
    int loads = 0;
    rpkgpatch::DictionaryLoad load;
    std::vector<std::uint32_t> entries;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string, std::uint32_t>> keys;
    std::vector<std::pair<std::string, UnusedReplacement>> unused;
    std::vector<std::uint64_t> replaced;

    bool wantsText = true;
    std::string text;  // the load's text, when it had one

    bool wantsKeys = true;

    bool WantsDictionaryText() const override { return wantsText; }
    bool WantsSubtitleKeys() const override { return wantsKeys; }
    bool OnDictionaryLoaded(const rpkgpatch::DictionaryLoad& l) override {
        ++loads;
        load = l;
        if (l.text != nullptr) text.assign(l.text, l.textBytes);
        load.dict = nullptr;  // valid only during the call
        load.text = nullptr;
        return !decline;
    }
    void OnEntry(std::uint32_t index, std::uint32_t) override { entries.push_back(index); }
    void OnReplaced(std::uint32_t, std::uint64_t hash, std::uint32_t) override {
        replaced.push_back(hash);
    }
    void OnSubtitleKey(std::uint32_t index, std::uint32_t chunkOffset, const char* key,
                       std::uint32_t record) override {
        keys.emplace_back(index, chunkOffset, key, record);
    }
    void OnReplacementUnused(const std::string& name, UnusedReplacement why) override {
        unused.emplace_back(name, why);
    }
};

// A package with a movie of two subtitles (the first translated by the dictionary's second
// record), a plain entry, an empty entry and a replaced one; a dictionary of three records.
class PatchEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const mt::SubtitleSpec first{
            {0x1800, 0, 0xB80B0000u, 0x30750000u, 0, 0, 0, 1000, 0, 3000}, "Hello", 8};
        const mt::SubtitleSpec second{
            {0x1800, 0, 0x28230000u, 0x30750000u, 0, 0, 0, 1000, 3000, 4500}, "Bye", 8};
        const mt::Bytes crid = mt::MakeCridChunk();
        const mt::Bytes sbt1 = mt::MakeSubtitle(first), sbt2 = mt::MakeSubtitle(second);
        movie = Str(mt::Concat({crid, sbt1, sbt2}));
        firstOffset = static_cast<std::uint32_t>(crid.size());
        secondOffset = static_cast<std::uint32_t>(crid.size() + sbt1.size());
        firstKey = mt::ExpectedKey(firstOffset, 0, first.words);
        secondKey = mt::ExpectedKey(secondOffset, 1, second.words);
        chi = "\xC4\xE3\xBA\xC3";
        // Sorted by ENG: "aaa" < "base=..." < "zzz"; the first key's record is number 1.
        dictText = mt::DictionaryText({{"aaa", "x"}, {firstKey, chi}, {"zzz", "y"}});
        rewritten = Str(mt::Concat({crid, mt::ExpectedRewrite(sbt1, chi), sbt2}));
        package = {PackageVariant::kPlain,
                   {{7, movie, 70}, {8, "plain data", 10}, {9, "", 0}, {10, "old", 3}},
                   MetadataWithFxfg(32, 4),
                   "",
                   ""};
        original = BuildPackage(package);
        Lay();
    }

    void Lay() {
        WriteBytes(dir / "pkg", original);
        if (!Exists(dir / "rep")) MakeDir(dir / "rep");
        WriteBytes(dir / "rep" + "/" + ReplacementName(10), "new");
        WriteBytes(dir / "dict.txt", dictText);
    }

    rpkgpatch::PatchResult Run(Events& events, bool dryRun, bool keepInputs) {
        const std::string pkg = dir / "pkg", rep = dir / "rep", tmp = dir / "tmp",
                          dict = dir / "dict.txt";
        rpkgpatch::PatchRequest req{PackageVariant::kPlain, pkg.c_str(), rep.c_str(), tmp.c_str(),
                                    dict.c_str()};
        req.dryRun = dryRun;
        req.keepInputs = keepInputs;
        return rpkgpatch::PatchPackage(req, &events);
    }

    std::string Expected() const {
        return ExpectedRebuild(package, {{10, "new"}},
                               [&](const std::string&) { return rewritten; });
    }

    TempDir dir;
    std::string movie, rewritten, firstKey, secondKey, chi, dictText, original;
    std::uint32_t firstOffset = 0, secondOffset = 0;
    TestPackage package;
};

TEST_F(PatchEventsTest, DryRunHearsWhatTheRealRunDoesAndChangesNothing) {
    Events dry, real;
    const rpkgpatch::PatchResult planned = Run(dry, true, false);
    ASSERT_EQ(planned.status, PatchStatus::kDone) << planned.message;
    // Nothing created, written, deleted or moved.
    EXPECT_EQ(ReadBytes(dir / "pkg"), original);
    EXPECT_FALSE(Exists(dir / "tmp"));
    EXPECT_EQ(ReadBytes(dir / "dict.txt"), dictText);
    EXPECT_EQ(ReadBytes(dir / "rep" + "/" + ReplacementName(10)), "new");

    const rpkgpatch::PatchResult done = Run(real, false, false);
    ASSERT_EQ(done.status, PatchStatus::kDone) << done.message;
    EXPECT_EQ(ReadBytes(dir / "pkg"), Expected());

    // The plan is the run: the same figures and the same events.
    EXPECT_EQ(planned.bytesWritten, done.bytesWritten);
    EXPECT_EQ(planned.bytesWritten, Expected().size());
    EXPECT_EQ(planned.entriesCopied, done.entriesCopied);
    EXPECT_EQ(planned.entriesReplaced, done.entriesReplaced);
    EXPECT_EQ(planned.entriesEmpty, done.entriesEmpty);
    EXPECT_EQ(planned.moviesRewritten, done.moviesRewritten);
    EXPECT_EQ(planned.eligibleChunks, done.eligibleChunks);
    EXPECT_EQ(planned.translatedChunks, done.translatedChunks);
    EXPECT_EQ(dry.entries, real.entries);
    EXPECT_EQ(dry.keys, real.keys);
    EXPECT_EQ(dry.replaced, real.replaced);
    EXPECT_EQ(dry.unused, real.unused);
}

TEST_F(PatchEventsTest, KeptInputsStayAndTheRebuildIsTheSame) {
    Events events;
    ASSERT_TRUE(Run(events, false, true).ok());
    EXPECT_EQ(ReadBytes(dir / "pkg"), Expected());
    EXPECT_EQ(ReadBytes(dir / "dict.txt"), dictText);
    EXPECT_TRUE(Exists(dir / "rep"));

    // Without the flag, the host's behaviour: the dictionary goes, an empty folder goes.
    Lay();
    ::unlink((dir / "rep" + "/" + ReplacementName(10)).c_str());
    Events host;
    ASSERT_TRUE(Run(host, false, false).ok());
    EXPECT_FALSE(Exists(dir / "dict.txt"));
    EXPECT_FALSE(Exists(dir / "rep"));
}

TEST_F(PatchEventsTest, EverySubtitleKeyComesWithTheRecordItFound) {
    Events events;
    ASSERT_TRUE(Run(events, true, true).ok());
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::string, std::uint32_t>;
    const std::vector<Key> expected = {Key{0, firstOffset, firstKey, 1},
                                       Key{0, secondOffset, secondKey, PatchObserver::kNoRecord}};
    EXPECT_EQ(events.keys, expected);
    EXPECT_EQ(events.loads, 1);
    EXPECT_TRUE(events.load.present);
    EXPECT_EQ(events.load.fileBytes, dictText.size());
    EXPECT_EQ(events.load.textBytes, dictText.size());
    EXPECT_EQ(events.load.parseResult, 3u);
    EXPECT_EQ(events.load.entryMarkers, 3u);
}

// An observer that ignores keys hears none, and the call does all it did.
TEST_F(PatchEventsTest, AnObserverThatWantsNoKeysHearsNoneAndTheRestAlike) {
    Events keys, none;
    none.wantsKeys = false;
    const rpkgpatch::PatchResult told = Run(keys, false, true);
    ASSERT_TRUE(told.ok()) << told.message;
    const std::string rebuilt = ReadBytes(dir / "pkg");
    Lay();
    const rpkgpatch::PatchResult quiet = Run(none, false, true);
    ASSERT_TRUE(quiet.ok()) << quiet.message;
    EXPECT_EQ(ReadBytes(dir / "pkg"), rebuilt);
    EXPECT_EQ(rebuilt, Expected());
    EXPECT_EQ(keys.keys.size(), 2u);
    EXPECT_TRUE(none.keys.empty());
    EXPECT_EQ(none.entries, keys.entries);
    EXPECT_EQ(none.replaced, keys.replaced);
    EXPECT_EQ(quiet.translatedChunks, told.translatedChunks);
    EXPECT_EQ(quiet.eligibleChunks, told.eligibleChunks);
}

// An observer that needs no text has the file read straight into the parse's memory: the same
// figures, records, keys and rebuilt bytes, whatever the text holds.
TEST_F(PatchEventsTest, TheLoadIsTheSameWithOrWithoutTheText) {
    std::string lf = dictText;
    for (std::size_t at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at)) {
        lf.erase(at, 1);
    }
    const std::string withNul = dictText.substr(0, dictText.size() / 2) + std::string(1, '\0') +
                                dictText.substr(dictText.size() / 2);
    const std::string cut = dictText.substr(0, dictText.find("zelkt_res_CHI_End", 200));
    std::string noFinalBreak = dictText;
    while (!noFinalBreak.empty() && (noFinalBreak.back() == '\n' || noFinalBreak.back() == '\r')) {
        noFinalBreak.pop_back();
    }
    // Large enough for the read to get a second thread that backs the far half of its memory.
    std::vector<std::pair<std::string, std::string>> many = {{"aaa", "x"}, {firstKey, chi}};
    for (int i = 0; i < 60000; ++i) many.emplace_back("zz" + std::to_string(1000000 + i), "y");
    const std::string large = mt::DictionaryText(many);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"as written", dictText},
        {"over 4 MiB", large},
        {"LF line breaks", lf},
        {"a NUL byte inside", withNul},
        {"a record without its CHI end marker", cut},
        {"no line break at the end", noFinalBreak},
        {"no records", "just some words\r\n"},
        {"empty", ""},
        {"a NUL byte first", std::string(1, '\0') + dictText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rebuilt[2];
        Events seen[2];
        rpkgpatch::PatchResult result[2];
        for (int wants = 0; wants < 2; ++wants) {
            Lay();
            WriteBytes(dir / "dict.txt", c.text);
            seen[wants].wantsText = wants == 1;
            result[wants] = Run(seen[wants], false, true);
            rebuilt[wants] = ReadBytes(dir / "pkg");
        }
        ASSERT_EQ(result[0].status, result[1].status) << result[0].message;
        EXPECT_EQ(result[0].translatedChunks, result[1].translatedChunks);
        EXPECT_EQ(result[0].dictRecords, result[1].dictRecords);
        EXPECT_EQ(rebuilt[0], rebuilt[1]);
        EXPECT_EQ(seen[0].keys, seen[1].keys);
        const rpkgpatch::DictionaryLoad &without = seen[0].load, &with = seen[1].load;
        EXPECT_EQ(without.fileBytes, with.fileBytes);
        EXPECT_EQ(without.textBytes, with.textBytes);
        EXPECT_EQ(without.entryMarkers, with.entryMarkers);
        EXPECT_EQ(without.parseResult, with.parseResult);
        EXPECT_EQ(seen[1].text, c.text.substr(0, c.text.find('\0')));
        EXPECT_EQ(seen[0].text, "");
    }
}

TEST_F(PatchEventsTest, ReplacementFilesThatReplaceNothingAreNamedWithTheReason) {
    WriteBytes(dir / "rep" + "/" + ReplacementName(0xBAD), "x");  // no such entry
    WriteBytes(dir / "rep" + "/" + ReplacementName(9), "x");      // an entry without data
    WriteBytes(dir / "rep" + "/" + ReplacementName(8), "");       // empty: copied instead
    MakeDir(dir / "rep" + "/" + ReplacementName(7));              // a folder, not a file
    WriteBytes(dir / "rep" + "/notes.txt", "x");
    Events events;
    const rpkgpatch::PatchResult r = Run(events, true, true);
    ASSERT_TRUE(r.ok()) << r.message;
    const std::vector<std::pair<std::string, UnusedReplacement>> expected = {
        {ReplacementName(7), UnusedReplacement::kNotAFile},
        {ReplacementName(8), UnusedReplacement::kEmptyFile},
        {ReplacementName(9), UnusedReplacement::kEntryWithoutData},
        {ReplacementName(0xBAD), UnusedReplacement::kNoSuchEntry},
        {"notes.txt", UnusedReplacement::kNoSuchEntry},
    };
    EXPECT_EQ(events.unused, expected);
    EXPECT_EQ(events.replaced, std::vector<std::uint64_t>{10});
}

TEST_F(PatchEventsTest, ADeclinedDictionaryStopsTheCallBeforeAnyEntry) {
    Events events;
    events.decline = true;
    const rpkgpatch::PatchResult r = Run(events, false, false);
    EXPECT_EQ(r.status, PatchStatus::kStoppedByObserver);
    EXPECT_TRUE(events.entries.empty());
    EXPECT_EQ(ReadBytes(dir / "pkg"), original);
    EXPECT_FALSE(Exists(dir / "tmp"));
    EXPECT_EQ(ReadBytes(dir / "dict.txt"), dictText);
}

TEST_F(PatchEventsTest, ADictionaryThatCannotBeReadStopsTheCall) {
    // A path that names a folder opens but does not read as a file; the call must not go on
    // as if there were no translation and then delete the path.
    ::unlink((dir / "dict.txt").c_str());
    MakeDir(dir / "dict.txt");
    Events events;
    const rpkgpatch::PatchResult r = Run(events, false, false);
    EXPECT_EQ(r.status, PatchStatus::kDictionaryReadFailed) << r.message;
    EXPECT_NE(r.message.find("dict.txt"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "pkg"), original);
    EXPECT_FALSE(Exists(dir / "tmp"));
    EXPECT_TRUE(Exists(dir / "dict.txt"));

    // A path that names nothing still means "no dictionary".
    ::rmdir((dir / "dict.txt").c_str());
    Events none;
    const rpkgpatch::PatchResult plain = Run(none, false, false);
    ASSERT_TRUE(plain.ok()) << plain.message;
    EXPECT_FALSE(none.load.present);
    EXPECT_EQ(plain.translatedChunks, 0u);
}

}  // namespace
