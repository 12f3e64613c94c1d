// The command's system layer on Windows: UTF-8 paths through the wide calls (Chinese names under
// any code page), links, renames, unique names, the backup's copy, what holds a file open, and
// the package lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "install/package_lock.h"
#include "install/paths.h"
#include "platform/copy.h"
#include "platform/names.h"
#include "rpkgpatch/platform.h"
#include "support/test_files.h"

namespace {

namespace pf = rpkgpatch::platform;
using rpkg::os::FileKind;
using rpkgtest::ReadBytes;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

// 游戏 包 (a Chinese name with a space) in UTF-8, as the command's paths are.
const std::string kChinese = "\xe6\xb8\xb8\xe6\x88\x8f \xe5\x8c\x85";

TEST(WindowsSystem, ChineseNamesLinksAndRenames) {
    TempDir dir;
    const std::string folder = dir.path() + "\\" + kChinese;
    int error = 0;
    ASSERT_TRUE(rpkg::os::CreateFolder(folder, 0755, error)) << error;
    EXPECT_EQ(rpkg::os::KindOfName(folder, error), FileKind::kFolder);

    const std::string package = folder + "\\" + kChinese + ".pc_rpkg";
    std::string made;
    ASSERT_TRUE(rpkg::os::CreateUniqueFile(package + ".tmp-", made, error)) << error;
    EXPECT_EQ(made.size(), package.size() + 5 + 6);
    EXPECT_EQ(rpkg::os::KindOfName(made, error), FileKind::kRegular);
    ASSERT_TRUE(rpkg::os::RenameOver(made, package, error)) << error;

    // A second name of the same file, never over an existing one.
    const std::string backup = package + ".bak";
    ASSERT_TRUE(rpkg::os::HardLink(package, backup, error)) << error;
    EXPECT_TRUE(rpkg::os::SameFile(package, backup));
    EXPECT_FALSE(rpkg::os::HardLink(package, backup, error));
    EXPECT_EQ(error, EEXIST);

    std::vector<std::string> names;
    ASSERT_TRUE(rpkg::os::ListFolder(folder, names, error));
    EXPECT_EQ(names, (std::vector<std::string>{kChinese + ".pc_rpkg", kChinese + ".pc_rpkg.bak"}));

    // The resolved path ends in the same UTF-8 name.
    std::string resolved;
    ASSERT_TRUE(rpkg::os::ResolvePath(package, resolved, error)) << error;
    EXPECT_EQ(resolved.substr(resolved.size() - kChinese.size() - 8), kChinese + ".pc_rpkg");

    ASSERT_TRUE(rpkg::os::RemoveName(backup, error));
    EXPECT_FALSE(rpkg::os::SameFile(package, backup));
    EXPECT_EQ(rpkg::os::KindOfName(backup, error), FileKind::kMissing);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(rpkg::os::FolderOf(package), folder);
    EXPECT_EQ(rpkg::os::FolderOf("C:\\game.pc_rpkg"), "C:\\");
}

TEST(WindowsSystem, ACopyTakesItsNameOnlyWhereNoneIs) {
    namespace os = rpkg::os;
    TempDir dir;
    // ASCII names: the test's own file helpers take the process's code page, not UTF-8.
    const std::string package = dir.path() + "\\game.pc_rpkg";
    const std::string backup = package + ".bak";
    const std::string bytes(3 << 20, 'p');  // more than one of CopyFileExW's chunks
    WriteBytes(package, bytes);
    int error = 0;
    {
        os::FileCopy copy;
        EXPECT_EQ(copy.OpenSource(dir.path(), error), os::FileStep::kNotRegular);
        EXPECT_EQ(copy.OpenSource(package + ".missing", error), os::FileStep::kCannotOpen);
        EXPECT_EQ(error, ENOENT);
    }
    os::FileCopy copy;
    ASSERT_EQ(copy.OpenSource(package, error), os::FileStep::kDone) << error;
    std::string temp;
    ASSERT_TRUE(copy.CreateTemporary(backup + ".part-", temp, error)) << error;
    ASSERT_TRUE(copy.CopyBytes(nullptr, error)) << error;
    EXPECT_EQ(copy.GiveSourcesOwnerAndMode(error), os::FileStep::kDone);
    ASSERT_TRUE(copy.Sync(error)) << error;
    ASSERT_TRUE(copy.Close(error)) << error;

    // An existing name is never taken over, and the copy keeps its temporary one.
    WriteBytes(backup, "older backup");
    EXPECT_FALSE(os::RenameNoReplace(temp, backup, error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(ReadBytes(backup), "older backup");
    ASSERT_TRUE(os::RemoveName(backup, error)) << error;
    ASSERT_TRUE(os::RenameNoReplace(temp, backup, error)) << error;
    EXPECT_EQ(ReadBytes(backup), bytes);
    EXPECT_EQ(os::KindOfName(temp, error), FileKind::kMissing);
}

TEST(WindowsSystem, AFileHeldWithoutSharedDeleteIsInUse) {
    TempDir dir;
    const std::string package = dir.path() + "\\game.pc_rpkg";
    WriteBytes(package, "GKPR");
    EXPECT_FALSE(rpkg::os::InUseByAnotherProgram(package));
    {
        // As a game holds its package: read, sharing reading only.
        const pf::HANDLE h = pf::CreateFileA(package.c_str(), pf::GENERIC_READ, pf::FILE_SHARE_READ,
                                             nullptr, pf::OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, pf::INVALID_HANDLE_VALUE);
        EXPECT_TRUE(rpkg::os::InUseByAnotherProgram(package));
        EXPECT_EQ(rpkg::cli::SystemErrorText(EBUSY),
                  "it is open in another program; close the game and try again");
        pf::CloseHandle(h);
    }
    EXPECT_FALSE(rpkg::os::InUseByAnotherProgram(package));
    EXPECT_EQ(ReadBytes(package), "GKPR");
}

TEST(WindowsSystem, OnePackageLockAtATime) {
    TempDir dir;
    const std::string package = dir.path() + "\\" + kChinese + ".pc_rpkg";
    WriteBytes(package, "GKPR");
    std::string problem;
    rpkg::cli::PackageLock first;
    ASSERT_TRUE(first.Acquire(package, problem)) << problem;
    rpkg::cli::PackageLock second;
    EXPECT_FALSE(second.Acquire(package, problem, std::chrono::milliseconds(100)));
    EXPECT_EQ(problem, "another rpkg is working on " + package);
    first.Release();
    int error = 0;
    EXPECT_EQ(rpkg::os::KindOfName(rpkg::cli::LockPathFor(package), error), FileKind::kMissing);
    EXPECT_TRUE(second.Acquire(package, problem)) << problem;
}

}  // namespace
