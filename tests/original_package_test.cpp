// The rule that picks the file rpkg patch rebuilds a package from, as a table: a package as its
// FXFG record leaves it (original, patched, silent) beside a PACKAGE.bak of each kind that can
// stand there. Every case is also run through the patch run itself (a dry run), which must come
// to the same decision: the commands that read a package for a translation use the rule, so a
// patch that decided otherwise would install what they did not judge.
#include "install/original_package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install/patch_run.h"
#include "support/no_translation.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using rpkg::cli::OriginalPackage;
using rpkg::cli::RebuiltFrom;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

constexpr std::uint64_t kMovieHash = 0x0123456789ABCDEF;
constexpr std::uint64_t kDataHash = 0xDEADBEEF;

enum class Fxfg { kOriginal, kPatched, kNone };

rpkgtest::TestPackage Package(Fxfg state,
                              std::vector<std::uint64_t> hashes = {kMovieHash, kDataHash}) {
    rpkgtest::TestPackage p;
    p.variant = rpkgpatch::PackageVariant::kPlain;
    p.metadata = state == Fxfg::kNone ? std::string(32, 'm') : rpkgtest::MetadataWithFxfg(32, 8);
    // What a patch writes into the record's last word.
    if (state == Fxfg::kPatched) rpkgtest::SetLE32(p.metadata, 8 + 12, 0x01000100u);
    for (std::uint64_t hash : hashes) {
        const std::string data = "entry " + std::to_string(hash);
        p.entries.push_back({hash, data, static_cast<std::uint32_t>(data.size())});
    }
    return p;
}

// What stands at PACKAGE.bak.
enum class Backup {
    kNothing,
    kItsOriginal,
    kPatchedToo,
    kSilent,        // a package whose metadata holds no FXFG record
    kNotAPackage,   // bytes of something else
    kOtherVariant,  // the same entries in the other variant's layout
    kOtherEntries,  // another package's original
    kReordered,     // the same entries in another order
    kEntryFewer,    // another version's original
};

std::string BackupBytes(Backup b) {
    switch (b) {
        case Backup::kNothing:
            break;
        case Backup::kItsOriginal:
            return rpkgtest::BuildPackage(Package(Fxfg::kOriginal));
        case Backup::kPatchedToo:
            return rpkgtest::BuildPackage(Package(Fxfg::kPatched));
        case Backup::kSilent:
            return rpkgtest::BuildPackage(Package(Fxfg::kNone));
        case Backup::kNotAPackage:
            return "saved notes, not a package";
        case Backup::kOtherVariant: {
            rpkgtest::TestPackage p = Package(Fxfg::kOriginal);
            p.variant = rpkgpatch::PackageVariant::kPatch;
            p.patchList = std::string(16, 'p');
            return rpkgtest::BuildPackage(p);
        }
        case Backup::kOtherEntries:
            return rpkgtest::BuildPackage(Package(Fxfg::kOriginal, {kMovieHash, 0x5555}));
        case Backup::kReordered:
            return rpkgtest::BuildPackage(Package(Fxfg::kOriginal, {kDataHash, kMovieHash}));
        case Backup::kEntryFewer:
            return rpkgtest::BuildPackage(Package(Fxfg::kOriginal, {kMovieHash}));
    }
    return {};
}

struct RuleCase {
    const char* name;
    Fxfg package;
    Backup backup;
    RebuiltFrom expected;
    const char* why;  // part of the reason there is no original, after "PACKAGE.bak"
};

class OriginalPackageRule : public ::testing::TestWithParam<RuleCase> {};

// The rule's decision for the case's files, and the same package through a patch run.
TEST_P(OriginalPackageRule, PicksTheFilePatchRebuildsFrom) {
    const RuleCase& c = GetParam();
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    const std::string backup = package + ".bak";
    WriteBytes(package, rpkgtest::BuildPackage(Package(c.package)));
    if (c.backup != Backup::kNothing) WriteBytes(backup, BackupBytes(c.backup));

    OriginalPackage found;
    rpkgpatch::PackageInfo read;
    const rpkg::cli::Status opened = rpkg::cli::OpenWhatPatchRebuilds(package, "", found, read);

    ASSERT_TRUE(opened.ok()) << opened.failure().Message();
    EXPECT_EQ(found.from, c.expected);
    EXPECT_EQ(found.package, package);
    EXPECT_EQ(found.backup, backup);
    const std::string expectedPath = c.expected == RebuiltFrom::kItsBackup ? backup : package;
    EXPECT_EQ(found.Path(), expectedPath);
    EXPECT_EQ(read.path, expectedPath);
    EXPECT_EQ(read.entries.size(), 2u);
    if (c.expected == RebuiltFrom::kNoOriginal) {
        EXPECT_EQ(found.whyNoOriginal.rfind(backup + " ", 0), 0u) << found.whyNoOriginal;
        EXPECT_NE(found.whyNoOriginal.find(c.why), std::string::npos) << found.whyNoOriginal;
    } else {
        EXPECT_EQ(found.whyNoOriginal, "");
    }

    // The patch run decides the same: it refuses for the same reason, or says which it rebuilt.
    rpkg::cli::PatchOptions o;
    o.package = package;
    o.replacements = dir / "files";
    o.dryRun = true;
    rpkgtest::MakeDir(o.replacements);
    rpkgtest::NoTranslation translation;
    rpkg::cli::KeptNotices listener;
    const rpkg::cli::Result<rpkg::cli::PatchReport> report =
        rpkg::cli::RunPatch(o, translation, listener);
    if (c.expected == RebuiltFrom::kNoOriginal) {
        ASSERT_FALSE(report.ok());
        EXPECT_NE(report.failure().what.find("(" + found.whyNoOriginal + ")"), std::string::npos)
            << report.failure().Message();
    } else {
        ASSERT_TRUE(report.ok()) << report.failure().Message();
        EXPECT_EQ(report->rebuiltFromOriginal, c.expected == RebuiltFrom::kItsBackup);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginalPackageRule,
    ::testing::Values(
        RuleCase{"Original", Fxfg::kOriginal, Backup::kNothing, RebuiltFrom::kThePackage, ""},
        // An unpatched package is rebuilt as it is, whatever stands beside it.
        RuleCase{"OriginalBesideAPatchedBackup", Fxfg::kOriginal, Backup::kPatchedToo,
                 RebuiltFrom::kThePackage, ""},
        RuleCase{"SilentMetadata", Fxfg::kNone, Backup::kItsOriginal, RebuiltFrom::kThePackage, ""},
        RuleCase{"PatchedWithItsBackup", Fxfg::kPatched, Backup::kItsOriginal,
                 RebuiltFrom::kItsBackup, ""},
        RuleCase{"PatchedWithoutBackup", Fxfg::kPatched, Backup::kNothing, RebuiltFrom::kNoOriginal,
                 "is not there"},
        RuleCase{"BackupPatchedToo", Fxfg::kPatched, Backup::kPatchedToo, RebuiltFrom::kNoOriginal,
                 "is patched too"},
        RuleCase{"BackupSilent", Fxfg::kPatched, Backup::kSilent, RebuiltFrom::kNoOriginal,
                 "is no unpatched package"},
        RuleCase{"BackupNotAPackage", Fxfg::kPatched, Backup::kNotAPackage,
                 RebuiltFrom::kNoOriginal, "is no package of the same variant"},
        RuleCase{"BackupOfTheOtherVariant", Fxfg::kPatched, Backup::kOtherVariant,
                 RebuiltFrom::kNoOriginal, "is no package of the same variant"},
        RuleCase{"BackupOfAnotherPackage", Fxfg::kPatched, Backup::kOtherEntries,
                 RebuiltFrom::kNoOriginal, "holds other entries"},
        RuleCase{"BackupWithItsEntriesReordered", Fxfg::kPatched, Backup::kReordered,
                 RebuiltFrom::kNoOriginal, "holds other entries"},
        RuleCase{"BackupOfAnotherVersion", Fxfg::kPatched, Backup::kEntryFewer,
                 RebuiltFrom::kNoOriginal, "holds other entries"}),
    [](const auto& info) { return std::string(info.param.name); });

// A package named by a link is rebuilt in its target's place, so its original is the backup
// beside the target, not beside the link.
TEST(OriginalPackage, OfALinkIsTheBackupBesideItsTarget) {
    TempDir dir;
    rpkgtest::MakeDir(dir / "game");
    const std::string target = dir / "game/real.pc_rpkg";
    const std::string link = dir / "game.pc_rpkg";
    WriteBytes(target, rpkgtest::BuildPackage(Package(Fxfg::kPatched)));
    WriteBytes(target + ".bak", BackupBytes(Backup::kItsOriginal));
    // A backup beside the link is another file, and not the one patch reads.
    WriteBytes(link + ".bak", BackupBytes(Backup::kPatchedToo));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    OriginalPackage found;
    rpkgpatch::PackageInfo read;
    ASSERT_TRUE(rpkg::cli::OpenWhatPatchRebuilds(link, "", found, read).ok());

    EXPECT_EQ(found.from, RebuiltFrom::kItsBackup);
    EXPECT_NE(found.backup.find("/game/real.pc_rpkg.bak"), std::string::npos) << found.backup;
    EXPECT_EQ(read.path, found.backup);
}

}  // namespace
