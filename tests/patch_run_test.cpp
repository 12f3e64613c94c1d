// The patch run that rpkg patch, install and pack share, driven as those commands drive it: a
// run that succeeds rebuilds the package and keeps the original where asked; one that is
// refused, stopped or given a wrong input leaves the package byte-identical and makes nothing
// beside it, and says what went wrong with the path and the system's reason as values.
#include "install/patch_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/interrupt.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"
#include "terminal/exit_codes.h"

namespace {

using rpkg::cli::Failure;
using rpkg::cli::NoticeKind;
using rpkg::cli::PatchOptions;
using rpkg::cli::PatchReport;
using rpkg::cli::Result;
using rpkg::cli::RunListener;
using rpkg::cli::Status;
using rpkgtest::ReadBytes;
using rpkgtest::ReplacementName;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

// The fixture's folder holds a replacement for this hash and none for kOtherHash, so of the two
// entries in the package one is replaced and one copied. That is where the expected
// entriesReplaced of 1 comes from.
constexpr std::uint64_t kDataHash = 0xDEADBEEF;
constexpr std::uint64_t kOtherHash = 0x0123456789ABCDEF;
const std::string kReplacement = "translated data entry";

// Two entries, the copied one first and the replaced one last. Tests count on this: a full run is
// heard as 2 entries, and a stop after 1 falls while an entry is still outstanding. Adding an
// entry here changes those numbers.
rpkgtest::TestPackage SamplePackage() {
    rpkgtest::TestPackage p;
    p.variant = rpkgpatch::PackageVariant::kPlain;
    p.metadata = std::string(32, 'm');
    for (const auto& [hash, data] : std::vector<std::pair<std::uint64_t, std::string>>{
             {kOtherHash, "another entry, copied as it is"}, {kDataHash, "original data entry"}}) {
        p.entries.push_back({hash, data, static_cast<std::uint32_t>(data.size())});
    }
    return p;
}

// What the translation layer says, as a test decides it: each step ok or refused, and which
// steps were asked in what order.
class ScriptedTranslation : public rpkg::cli::PatchTranslation {
  public:
    // Left as constructed, each status lets its step pass, as the dictionary install case shows. A
    // test assigns a Failure to one of them to have that step refuse.
    Status read, judge, accept;
    // Compared whole and in order by the install cases, so an extra call, a missing one or a
    // swapped pair fails the test.
    std::vector<std::string> asked;

    Status Read(PatchOptions&, RunListener&) override {
        asked.push_back("read");
        return read;
    }
    Status Judge(const PatchOptions&, const std::string&, RunListener&) override {
        asked.push_back("judge");
        return judge;
    }
    // No case expects this step. A run that reached it would fail with these words and leave
    // "convert" in the asked list.
    Result<std::string> WriteConverted(rpkg::cli::InterruptCleanup&, RunListener&) override {
        asked.push_back("convert");
        return Failure{"", "no conversion in this test", ""};
    }
    // It has no status to return, so the entry in the asked list is the only trace that it was
    // called.
    void NoteLeftOut(const PatchOptions&, RunListener&) override { asked.push_back("left out"); }
    Status Accept(const PatchOptions&, const rpkgpatch::DictionaryLoad&) override {
        asked.push_back("accept");
        return accept;
    }
};

// Keeps what it hears, and asks the run to stop once `stopAfter` entries are done.
class Listener : public rpkg::cli::KeptNotices {
  public:
    // Negative means never stop. Zero would ask for a stop before any entry was heard.
    int stopAfter = -1;
    int entriesHeard = 0;
    bool progressDone = false;

    // Counts the calls and ignores the figures passed with them, so the count stands for entries
    // only while the run calls this once for each.
    void OnEntries(std::size_t, std::size_t, std::uint64_t, std::uint64_t) override {
        ++entriesHeard;
    }
    // Once true it stays true, since entriesHeard only grows. With stopAfter at 1 it answers false
    // until the first OnEntries and true from then on.
    bool StopAsked() override { return stopAfter >= 0 && entriesHeard >= stopAfter; }
    void OnProgressDone() override { progressDone = true; }

    // Both conditions must hold for the same notice: the right kind with other words, or the right
    // words under another kind, does not count.
    bool Heard(NoticeKind kind, const std::string& part) const {
        for (const rpkg::cli::Notice& n : notices) {
            if (n.kind == kind && n.text.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

// A folder holding the package, its replacement files and a dictionary text.
struct Fixture {
    // Members are initialised in the order they are declared, so dir must stay ahead of the paths
    // built from it, and package ahead of original.
    TempDir dir;
    rpkgtest::TestPackage package = SamplePackage();
    std::string original = rpkgtest::BuildPackage(package);
    std::string packagePath = dir / "game.pc_rpkg";
    std::string files = dir / "files";
    std::string dict = dir / "tr.txt";

    // Leaves exactly three names in the folder: "files", "game.pc_rpkg" and "tr.txt". The tests
    // that list the folder spell these out, so a further file made here has to be added there too.
    // The files folder must exist before the replacement is written into it.
    Fixture() {
        WriteBytes(packagePath, original);
        rpkgtest::MakeDir(files);
        WriteBytes(files + "/" + ReplacementName(kDataHash), kReplacement);
        WriteBytes(dict, rpkgpatch::movietest::DictionaryText({{"base=nothing", "nothing"}}));
    }

    // Sets only the package and the replacement folder. Backup, dictionary and dry run keep their
    // defaults until a test changes its own copy.
    PatchOptions Options() const {
        PatchOptions o;
        o.package = packagePath;
        o.replacements = files;
        return o;
    }

    // The bytes a successful run must produce. The replaced entry grows from 19 bytes to 21, so a
    // run that swapped the data but kept the old size would not match.
    std::string Rebuilt() const {
        return rpkgtest::ExpectedRebuild(package, {{kDataHash, kReplacement}});
    }
};

// ---- runs that change the package ----

struct InstallCase {
    // Becomes the last part of the test's name, so it must be unique in its list and hold only
    // letters, digits and underscores.
    const char* name;
    bool backup;
    bool withDict;
};

class PatchRunInstalls : public ::testing::TestWithParam<InstallCase> {};

TEST_P(PatchRunInstalls, RebuildsThePackageAndKeepsTheOriginalWhereAsked) {
    const InstallCase& c = GetParam();
    Fixture f;
    PatchOptions o = f.Options();
    o.backup = c.backup;
    if (c.withDict) o.dict = f.dict;
    ScriptedTranslation translation;
    Listener listener;

    const Result<PatchReport> report = rpkg::cli::RunPatch(o, translation, listener);

    // ASSERT leaves the test on failure, so the lines that reach into the report run only when
    // there is one.
    ASSERT_TRUE(report.ok()) << report.failure().Message();
    EXPECT_EQ(ReadBytes(f.packagePath), f.Rebuilt());
    EXPECT_EQ(report->result.entriesReplaced, 1u);
    // The report gives this path even in the case that asked for no backup. Only the check for the
    // file itself tells whether one was made.
    EXPECT_EQ(report->backup, f.packagePath + ".bak");
    EXPECT_EQ(rpkgtest::Exists(f.packagePath + ".bak"), c.backup);
    if (c.backup) {
        EXPECT_EQ(ReadBytes(f.packagePath + ".bak"), f.original);
    }
    EXPECT_EQ(listener.entriesHeard, 2);
    EXPECT_TRUE(listener.progressDone);
    // Nothing of the run stays beside the package: no temporary file, no lock file.
    std::vector<std::string> expected = {"files", "game.pc_rpkg", "tr.txt"};
    // The listing is compared in order, and the backup's name sorts after "game.pc_rpkg" and
    // before "tr.txt", hence index 2.
    if (c.backup) expected.insert(expected.begin() + 2, "game.pc_rpkg.bak");
    EXPECT_EQ(rpkgtest::ListNames(f.dir.path()), expected);
    // The translation is asked in its fixed order, and only when there is one.
    const std::vector<std::string> asked = c.withDict
                                               ? std::vector<std::string>{"read", "judge", "accept"}
                                               : std::vector<std::string>{};
    EXPECT_EQ(translation.asked, asked);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchRunInstalls,
                         ::testing::Values(InstallCase{"Replacements", false, false},
                                           InstallCase{"Backup", true, false},
                                           InstallCase{"DictionaryAndBackup", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchRun, DryRunWritesNothingAndReportsThePlan) {
    Fixture f;
    PatchOptions o = f.Options();
    o.dryRun = true;
    // Asked for on purpose: the folder listing at the end then shows that a dry run makes no
    // backup either.
    o.backup = true;
    ScriptedTranslation translation;
    Listener listener;

    const Result<PatchReport> report = rpkg::cli::RunPatch(o, translation, listener);

    ASSERT_TRUE(report.ok()) << report.failure().Message();
    EXPECT_EQ(ReadBytes(f.packagePath), f.original);
    EXPECT_EQ(report->result.entriesReplaced, 1u);
    // The size a real run would write, reported although the package on disk is unchanged.
    EXPECT_EQ(report->result.bytesWritten, f.Rebuilt().size());
    EXPECT_EQ(rpkgtest::ListNames(f.dir.path()),
              (std::vector<std::string>{"files", "game.pc_rpkg", "tr.txt"}));
}

TEST(PatchRun, NotesTheFilesThatReplaceNothing) {
    Fixture f;
    // This hash belongs to neither entry. The run must still succeed, and tell of the file both in
    // the report and as a note.
    WriteBytes(f.files + "/" + ReplacementName(0xABC), "replaces nothing");
    PatchOptions o = f.Options();
    ScriptedTranslation translation;
    Listener listener;

    const Result<PatchReport> report = rpkg::cli::RunPatch(o, translation, listener);

    ASSERT_TRUE(report.ok()) << report.failure().Message();
    ASSERT_EQ(report->unusedFiles.size(), 1u);
    EXPECT_EQ(report->unusedFiles[0].name, ReplacementName(0xABC));
    EXPECT_TRUE(listener.Heard(NoticeKind::kNote, ReplacementName(0xABC) + " is not used"));
}

// ---- runs that leave the package as it was ----

struct RefusalCase {
    const char* name;
    // Changes the fixture and the options into the case.
    std::function<void(Fixture&, PatchOptions&, ScriptedTranslation&, Listener&)> arrange;
    // What the failure must say: its subject (a path of the fixture, or empty), a part of its
    // words, and whether it carries the system's reason.
    std::function<std::string(const Fixture&)> subject;
    const char* what;
    bool systemReason;
    // Cases that leave this out expect a failure whose exitCode is 0.
    int exitCode = 0;
};

class PatchRunRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PatchRunRefuses, LeavesThePackageByteIdenticalAndSaysWhy) {
    const RefusalCase& c = GetParam();
    Fixture f;
    PatchOptions o = f.Options();
    ScriptedTranslation translation;
    Listener listener;
    c.arrange(f, o, translation, listener);
    // Taken after arrange, so a file the case itself puts there, such as the backup in the way,
    // counts as present before the run.
    const std::vector<std::string> before = rpkgtest::ListNames(f.dir.path());

    const Result<PatchReport> report = rpkg::cli::RunPatch(o, translation, listener);

    ASSERT_FALSE(report.ok());
    const Failure& failure = report.failure();
    EXPECT_EQ(failure.subject, c.subject(f)) << failure.Message();
    EXPECT_NE(failure.what.find(c.what), std::string::npos) << failure.Message();
    EXPECT_EQ(!failure.reason.empty(), c.systemReason) << failure.Message();
    EXPECT_EQ(failure.exitCode, c.exitCode);
    // If the package were gone this check would be skipped, but the comparison of names below
    // would then fail.
    if (rpkgtest::Exists(f.packagePath)) {
        EXPECT_EQ(ReadBytes(f.packagePath), f.original);
    }
    EXPECT_EQ(rpkgtest::ListNames(f.dir.path()), before);
}

std::string NoSubject(const Fixture&) {
    return {};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchRunRefuses,
    ::testing::Values(
        RefusalCase{"NothingToInstall",
                    [](Fixture&, PatchOptions& o, ScriptedTranslation&, Listener&) {
                        o.replacements.clear();
                    },
                    NoSubject, "nothing to install", false, rpkg::cli::kExitUsage},
        RefusalCase{"MissingPackage",
                    [](Fixture& f, PatchOptions& o, ScriptedTranslation&, Listener&) {
                        o.package = f.dir / "missing.pc_rpkg";
                    },
                    [](const Fixture& f) { return f.dir / "missing.pc_rpkg"; }, "cannot open it",
                    true},
        RefusalCase{"MissingReplacementFolder",
                    [](Fixture& f, PatchOptions& o, ScriptedTranslation&, Listener&) {
                        o.replacements = f.dir / "nowhere";
                    },
                    [](const Fixture& f) { return f.dir / "nowhere"; }, "no such folder", false},
        RefusalCase{"MissingDictionary",
                    [](Fixture& f, PatchOptions& o, ScriptedTranslation&, Listener&) {
                        o.dict = f.dir / "none.txt";
                    },
                    [](const Fixture& f) { return f.dir / "none.txt"; }, "cannot open it", true},
        RefusalCase{"BackupInTheWay",
                    [](Fixture& f, PatchOptions& o, ScriptedTranslation&, Listener&) {
                        WriteBytes(f.packagePath + ".bak", "the user's own file");
                        o.backup = true;
                    },
                    [](const Fixture& f) { return f.packagePath + ".bak"; },
                    "--backup never replaces a backup", false},
        RefusalCase{"TranslationRefusedOnReading",
                    [](Fixture& f, PatchOptions& o, ScriptedTranslation& t, Listener&) {
                        o.dict = f.dict;
                        // The dictionary file itself exists and is readable, so the refusal comes
                        // from the scripted step alone.
                        t.read = Failure{f.dict, "holds no translated records", ""};
                    },
                    [](const Fixture& f) { return f.dict; }, "holds no translated records", false},
        RefusalCase{"TranslationRefusedAgainstThePackage",
                    [](Fixture& f, PatchOptions& o, ScriptedTranslation& t, Listener&) {
                        o.dict = f.dict;
                        o.backup = true;
                        t.judge = Failure{"", "2 errors; nothing was changed", ""};
                    },
                    NoSubject, "2 errors", false},
        RefusalCase{"DictionaryDeclinedAsLoaded",
                    [](Fixture& f, PatchOptions& o, ScriptedTranslation& t, Listener&) {
                        o.dict = f.dict;
                        // Accept is the last of the three translation steps, so this is the latest
                        // refusal among them. With a backup asked for, the unchanged listing shows
                        // that none is left behind.
                        o.backup = true;
                        t.accept = Failure{f.dict, "changed while rpkg read it", ""};
                    },
                    [](const Fixture& f) { return f.dict; }, "changed while rpkg read it", false},
        RefusalCase{"StoppedThroughTheListener",
                    [](Fixture&, PatchOptions& o, ScriptedTranslation&, Listener& l) {
                        o.backup = true;
                        // The stop is asked for after the first of two entries, when the run is
                        // already under way.
                        l.stopAfter = 1;
                    },
                    NoSubject, "stopped before it changed anything", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatchRun, StopAskedLeavesNoBackupAndEndsNoProgress) {
    Fixture f;
    PatchOptions o = f.Options();
    o.backup = true;
    ScriptedTranslation translation;
    Listener listener;
    listener.stopAfter = 1;

    const Result<PatchReport> report = rpkg::cli::RunPatch(o, translation, listener);

    ASSERT_FALSE(report.ok());
    // The failure's subject is empty when a run is stopped, so the package is named in the words
    // instead.
    EXPECT_NE(report.failure().what.find(f.packagePath + " is as it was"), std::string::npos);
    EXPECT_FALSE(rpkgtest::Exists(f.packagePath + ".bak"));
    EXPECT_FALSE(listener.progressDone);
    // Exactly one: the run must not go on to the second entry once the stop is asked for.
    EXPECT_EQ(listener.entriesHeard, 1);
}

}  // namespace
