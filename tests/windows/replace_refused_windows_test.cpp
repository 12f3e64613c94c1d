// A patch run whose rename over the package is refused after its checks: another program opens
// the package without sharing its deletion (the game started meanwhile), or the package becomes
// read-only. The package stays as it was, the run removes what it made (the rebuilt file, the
// backup where it can), and the failure says the cause in words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/patch_run.h"
#include "rpkgpatch/platform.h"
#include "support/no_translation.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

namespace pf = rpkgpatch::platform;
using rpkg::cli::Result;
using rpkg::cli::RunListener;
using rpkg::cli::Status;
using rpkgtest::ReadBytes;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

constexpr std::uint64_t kDataHash = 0xDEADBEEF;

using rpkgtest::NoTranslation;

// What happens to the package right before the call's rename over it.
enum class Meanwhile { kGameOpensIt, kMadeReadOnly };

struct Armed {
    std::string package;
    Meanwhile meanwhile = Meanwhile::kGameOpensIt;
    pf::HANDLE game = pf::INVALID_HANDLE_VALUE;
};
Armed armed;

pf::BOOL RPKG_WINAPI MoveAfterTheGame(pf::LPCSTR from, pf::LPCSTR to, pf::DWORD flags) {
    if (armed.package == to) {
        if (armed.meanwhile == Meanwhile::kGameOpensIt && armed.game == pf::INVALID_HANDLE_VALUE) {
            // The game reads its package and lets others read it, nothing more.
            armed.game = pf::CreateFileA(to, pf::GENERIC_READ, pf::FILE_SHARE_READ, nullptr,
                                         pf::OPEN_EXISTING, pf::FILE_ATTRIBUTE_NORMAL, nullptr);
        } else if (armed.meanwhile == Meanwhile::kMadeReadOnly) {
            // Windows refuses a rename over a read-only file with "access denied"; Wine lets
            // it go, so the refusal is Windows' own here.
            pf::SetFileAttributesA(to, pf::FILE_ATTRIBUTE_READONLY);
            pf::SetLastError(pf::ERROR_ACCESS_DENIED);
            return pf::FALSE;
        }
    }
    return pf::NativeSystemCalls().moveFileEx(from, to, flags);
}

struct RefusalCase {
    const char* name;
    Meanwhile meanwhile;
    bool backup;
    const char* says;
};

class ReplaceRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReplaceRefused, LeavesThePackageAndNothingBesideItAndSaysWhy) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    rpkgtest::TestPackage package;
    package.variant = rpkgpatch::PackageVariant::kPlain;
    package.metadata = std::string(32, 'm');
    package.entries.push_back({kDataHash, "original data entry", 19});
    const std::string original = rpkgtest::BuildPackage(package);
    const std::string packagePath = dir.path() + "\\game.pc_rpkg";
    WriteBytes(packagePath, original);
    rpkgtest::MakeDir(dir.path() + "\\files");
    WriteBytes(dir.path() + "\\files\\" + rpkgtest::ReplacementName(kDataHash), "translated");
    rpkg::cli::PatchOptions o;
    o.package = packagePath;
    o.replacements = dir.path() + "\\files";
    o.backup = c.backup;
    NoTranslation translation;
    rpkg::cli::KeptNotices listener;
    armed = Armed{packagePath, c.meanwhile, pf::INVALID_HANDLE_VALUE};
    pf::ActiveSystemCalls().moveFileEx = MoveAfterTheGame;

    const Result<rpkg::cli::PatchReport> report = rpkg::cli::RunPatch(o, translation, listener);

    pf::ResetSystemCalls();
    ASSERT_FALSE(report.ok());
    const std::string message = report.failure().Message();
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find("error 5"), std::string::npos) << message;
    EXPECT_EQ(ReadBytes(packagePath), original);
    // No rebuilt file beside the package. The backup link is a second name of the package's
    // file, which cannot go while the game holds the file or while it is read-only: the failure
    // says so.
    std::vector<std::string> expected = {"files", "game.pc_rpkg"};
    if (c.backup) {
        expected.push_back("game.pc_rpkg.bak");
        EXPECT_NE(message.find("game.pc_rpkg.bak, the second name of it made for the backup, "
                               "cannot be removed"),
                  std::string::npos)
            << message;
    }
    EXPECT_EQ(rpkgtest::ListNames(dir.path()), expected);
    if (armed.game != pf::INVALID_HANDLE_VALUE) pf::CloseHandle(armed.game);
    pf::SetFileAttributesA(packagePath.c_str(), pf::FILE_ATTRIBUTE_NORMAL);

    // The game closed, the file writable: the same run goes through (removing the backup link
    // first), and leaves only the backup asked for.
    rpkg::cli::KeptNotices again;
    const Result<rpkg::cli::PatchReport> second = rpkg::cli::RunPatch(o, translation, again);
    ASSERT_TRUE(second.ok()) << second.failure().Message();
    expected = {"files", "game.pc_rpkg"};
    if (c.backup) expected.push_back("game.pc_rpkg.bak");
    EXPECT_EQ(rpkgtest::ListNames(dir.path()), expected);
    if (c.backup) {
        EXPECT_EQ(ReadBytes(packagePath + ".bak"), original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceRefused,
    ::testing::Values(
        RefusalCase{"GameOpensIt", Meanwhile::kGameOpensIt, false,
                    "another program has the package open: close the game and try again"},
        RefusalCase{"GameOpensItWithBackup", Meanwhile::kGameOpensIt, true,
                    "another program has the package open: close the game and try again"},
        RefusalCase{"MadeReadOnly", Meanwhile::kMadeReadOnly, true,
                    "this user may not replace it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
