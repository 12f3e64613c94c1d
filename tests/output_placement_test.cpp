// An output takes its name only where nothing stands, or where the file stood that the run
// checked: a file or folder that appears at the output between the run's checks and its rename
// (made there by a hook of the platform layer, called right before the rename) is never replaced
// or removed, and the run keeps what it made under the name it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "install/files.h"
#include "install/patch_run.h"
#include "pack/manifest.h"
#include "pack/pack_run.h"
#include "platform/names.h"
#include "support/no_translation.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

namespace os = rpkg::os;
using rpkgtest::ReadBytes;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

// What another program does at the output between the run's checks and its rename.
enum class Intrusion {
    kNone,
    kFileAppears,    // a file is written where nothing stood
    kFolderAppears,  // a folder with a file in it is made where nothing stood
    kFileSwapped,    // another file takes the name of the one that stood there
    kFileRemade,     // the file that stood there is removed and another made in its place,
                     // which the file system may give the same inode number
    kFolderSwapped,  // the file that stood there is moved away and a folder takes its name
    kRemoved,        // the file that stood there is removed
};

const std::string kStranger = "another program's file";

// The intrusion armed for the next rename to `at`; it happens once.
struct Armed {
    std::string at;
    Intrusion intrusion = Intrusion::kNone;
};
Armed armed;

void Intrude(const std::string& to) {
    if (to != armed.at || armed.intrusion == Intrusion::kNone) return;
    const Intrusion intrusion = armed.intrusion;
    armed.intrusion = Intrusion::kNone;
    int error = 0;
    switch (intrusion) {
        case Intrusion::kFileAppears:
            WriteBytes(to, kStranger);
            break;
        case Intrusion::kFolderAppears:
            rpkgtest::MakeDir(to);
            WriteBytes(to + "/notes.txt", kStranger);
            break;
        case Intrusion::kFileSwapped:
            WriteBytes(to + ".new", kStranger);
            ASSERT_TRUE(os::RemoveTree(to, error));
            ASSERT_TRUE(os::RenameOver(to + ".new", to, error));
            break;
        case Intrusion::kFileRemade:
            ASSERT_TRUE(os::RemoveTree(to, error));
            WriteBytes(to, kStranger);
            break;
        case Intrusion::kFolderSwapped:
            ASSERT_TRUE(os::RemoveTree(to, error));
            rpkgtest::MakeDir(to);
            WriteBytes(to + "/notes.txt", kStranger);
            break;
        case Intrusion::kRemoved:
            ASSERT_TRUE(os::RemoveTree(to, error));
            break;
        case Intrusion::kNone:
            break;
    }
}

// Arms the intrusion for the scope of a test; the hook goes with it.
class Intruder {
  public:
    Intruder(const std::string& at, Intrusion intrusion) {
        armed = Armed{at, intrusion};
        os::SetBeforeRenameHook(Intrude);
    }
    ~Intruder() {
        os::SetBeforeRenameHook(nullptr);
        armed = Armed{};
    }
};

bool Intruded(Intrusion i) {
    return i != Intrusion::kNone && i != Intrusion::kRemoved;
}

// What the intruder left at the output is still there, whole.
void ExpectStrangerIntact(const std::string& at, Intrusion i) {
    if (i == Intrusion::kFolderAppears || i == Intrusion::kFolderSwapped) {
        EXPECT_EQ(ReadBytes(at + "/notes.txt"), kStranger);
    } else {
        EXPECT_EQ(ReadBytes(at), kStranger);
    }
}

// ---- the platform's renames ----

struct RenameCase {
    const char* name;
    bool targetAtCheck;  // a file stood at the target when it was checked
    Intrusion intrusion;
};

class GuardedRename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(GuardedRename, ReplacesOnlyTheFileChecked) {
    const RenameCase& c = GetParam();
    TempDir dir;
    const std::string from = dir / "new", to = dir / "target";
    WriteBytes(from, "new");
    os::FileIdentity checked;
    int error = 0;
    if (c.targetAtCheck) {
        WriteBytes(to, "old");
        ASSERT_TRUE(os::IdentityOf(to, checked, error));
    }
    Intruder intruder(to, c.intrusion);

    std::string replaced;
    const bool placed = c.targetAtCheck ? os::RenameOverSame(from, to, checked, replaced, error)
                                        : os::RenameNoReplace(from, to, error);

    if (Intruded(c.intrusion)) {
        ASSERT_FALSE(placed);
        EXPECT_EQ(error, EEXIST);
        ExpectStrangerIntact(to, c.intrusion);
        EXPECT_EQ(ReadBytes(from), "new");
        return;
    }
    ASSERT_TRUE(placed) << error;
    EXPECT_EQ(ReadBytes(to), "new");
    if (c.targetAtCheck && c.intrusion == Intrusion::kNone) {
        // The old file lies where the call says, for the caller to remove.
        ASSERT_FALSE(replaced.empty());
        EXPECT_EQ(ReadBytes(replaced), "old");
        ASSERT_TRUE(os::RemoveName(replaced, error));
    } else {
        EXPECT_EQ(replaced, "");
    }
    EXPECT_EQ(rpkgtest::ListNames(dir.path()), std::vector<std::string>{"target"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedRename,
    ::testing::Values(RenameCase{"NothingThere", false, Intrusion::kNone},
                      RenameCase{"FileAppears", false, Intrusion::kFileAppears},
                      RenameCase{"FolderAppears", false, Intrusion::kFolderAppears},
                      RenameCase{"SameFile", true, Intrusion::kNone},
                      RenameCase{"AnotherFileTookTheName", true, Intrusion::kFileSwapped},
                      RenameCase{"AnotherFileMadeInItsPlace", true, Intrusion::kFileRemade},
                      RenameCase{"AFolderTookTheName", true, Intrusion::kFolderSwapped},
                      RenameCase{"CheckedFileRemoved", true, Intrusion::kRemoved}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- an -o output ----

struct OutputCase {
    const char* name;
    bool targetAtStart;
    bool force;
    Intrusion intrusion;
};

class StagedOutputPlacement : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StagedOutputPlacement, KeepsWhatAppearedAndItsOwnOutput) {
    const OutputCase& c = GetParam();
    TempDir dir;
    const std::string target = dir / "out.txt";
    if (c.targetAtStart) WriteBytes(target, "the file checked");
    rpkg::cli::KeptNotices listener;
    rpkg::cli::StagedOutput out(target, c.force);
    ASSERT_TRUE(out.Open(listener).ok());
    ASSERT_TRUE(out.Write("sorted").ok());
    Intruder intruder(target, c.intrusion);

    const rpkg::cli::Status committed = out.Commit();

    if (!Intruded(c.intrusion)) {
        ASSERT_TRUE(committed.ok()) << committed.failure().Message();
        EXPECT_EQ(ReadBytes(target), "sorted");
        EXPECT_EQ(rpkgtest::ListNames(dir.path()), std::vector<std::string>{"out.txt"});
        return;
    }
    ASSERT_FALSE(committed.ok());
    const std::string message = committed.failure().Message();
    EXPECT_EQ(message.rfind(target + ": ", 0), 0u) << message;
    // Kept under a name beside it, which no later run takes for a leftover of its own.
    const std::string kept = dir / "out.new.txt";
    EXPECT_NE(message.find("the output is kept as " + kept), std::string::npos) << message;
    ExpectStrangerIntact(target, c.intrusion);
    EXPECT_EQ(ReadBytes(kept), "sorted");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StagedOutputPlacement,
    ::testing::Values(OutputCase{"New", false, false, Intrusion::kNone},
                      OutputCase{"FileAppears", false, false, Intrusion::kFileAppears},
                      OutputCase{"FileAppearsWithForce", false, true, Intrusion::kFileAppears},
                      OutputCase{"FolderAppears", false, false, Intrusion::kFolderAppears},
                      OutputCase{"ForceReplacesTheFileChecked", true, true, Intrusion::kNone},
                      OutputCase{"ForceSparesAnotherFile", true, true, Intrusion::kFileSwapped},
                      OutputCase{"ForceSparesAFolder", true, true, Intrusion::kFolderSwapped},
                      OutputCase{"CheckedFileRemoved", true, true, Intrusion::kRemoved}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a pack's folder or zip ----

constexpr std::uint64_t kDataHash = 0xDEADBEEF;

class NoDictionary : public rpkg::cli::PackDictionary {
  public:
    rpkg::cli::Result<std::string> Stage(const std::string&, const std::string&, const std::string&,
                                         const std::string&, rpkg::cli::InterruptCleanup&,
                                         rpkg::cli::RunListener&) override {
        return rpkg::cli::Failure{"", "no dictionary in this test", ""};
    }
};

using rpkgtest::NoTranslation;

struct PackCase {
    const char* name;
    bool zip;
    bool earlierPack;  // an earlier pack stands at the output, replaced with --force
    Intrusion intrusion;
};

class PackPlacement : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackPlacement, ReplacesOnlyTheEarlierPackChecked) {
    const PackCase& c = GetParam();
    TempDir dir;
    rpkgtest::TestPackage package;
    package.variant = rpkgpatch::PackageVariant::kPlain;
    package.metadata = std::string(32, 'm');
    package.entries.push_back({kDataHash, "original data entry", 19});
    WriteBytes(dir / "game.pc_rpkg", rpkgtest::BuildPackage(package));
    rpkgtest::MakeDir(dir / "files");
    WriteBytes(dir / ("files/" + rpkgtest::ReplacementName(kDataHash)), "translated data entry");
    rpkg::cli::PackOptions o;
    o.package = dir / "game.pc_rpkg";
    o.replacements = dir / "files";
    o.output = dir / (c.zip ? "fan.zip" : "fan");
    o.name = "fan translation";
    NoDictionary dictionary;
    NoTranslation translation;
    rpkg::cli::KeptNotices listener, rebuildListener;
    if (c.earlierPack) {
        ASSERT_TRUE(
            rpkg::cli::MakePack(o, dictionary, translation, listener, rebuildListener).ok());
        o.force = true;
    }
    const std::vector<std::string> before = rpkgtest::ListNames(dir.path());
    Intruder intruder(o.output, c.intrusion);

    const rpkg::cli::Result<rpkg::cli::PackReport> made =
        rpkg::cli::MakePack(o, dictionary, translation, listener, rebuildListener);

    if (!Intruded(c.intrusion)) {
        ASSERT_TRUE(made.ok()) << made.failure().Message();
        const std::string manifest = c.zip ? o.output : o.output + "/" + rpkg::cli::kManifestName;
        EXPECT_TRUE(rpkgtest::Exists(manifest));
        // Nothing else stays beside the output: neither the staging folder nor the earlier pack.
        std::vector<std::string> expected = before;
        if (!c.earlierPack) {
            expected.push_back(c.zip ? "fan.zip" : "fan");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(rpkgtest::ListNames(dir.path()), expected);
        return;
    }
    ASSERT_FALSE(made.ok());
    const std::string message = made.failure().Message();
    EXPECT_EQ(message.rfind(o.output + ": ", 0), 0u) << message;
    ExpectStrangerIntact(o.output, c.intrusion);
    // The pack is kept under the name the failure gives.
    const std::string tag = c.zip ? "the output is kept as " : "the pack is kept as ";
    const std::size_t at = message.find(tag);
    ASSERT_NE(at, std::string::npos) << message;
    std::string kept = message.substr(at + tag.size());
    kept = kept.substr(0, kept.find(','));
    EXPECT_EQ(kept, dir / (c.zip ? "fan.new.zip" : "fan.new"));
    EXPECT_TRUE(rpkgtest::Exists(c.zip ? kept : kept + "/" + rpkg::cli::kManifestName)) << kept;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackPlacement,
    ::testing::Values(PackCase{"Folder", false, false, Intrusion::kNone},
                      PackCase{"FolderAppears", false, false, Intrusion::kFolderAppears},
                      PackCase{"FileAppears", false, false, Intrusion::kFileAppears},
                      PackCase{"ForceReplacesTheEarlierPack", false, true, Intrusion::kNone},
                      PackCase{"ForceSparesAnotherFolder", false, true, Intrusion::kFolderSwapped},
                      PackCase{"Zip", true, false, Intrusion::kNone},
                      PackCase{"ZipFileAppears", true, false, Intrusion::kFileAppears},
                      PackCase{"ZipForceSparesAnotherFile", true, true, Intrusion::kFileSwapped}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
