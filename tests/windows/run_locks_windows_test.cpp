// A run's lock on its temporary names on Windows (LockFileEx over the whole lock file): another
// open cannot take it or read the mark while it is held; once the holder is gone the clean-up
// takes it and removes what it marks, and never a name that no lock marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/paths.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "support/test_files.h"

namespace {

using namespace rpkg::cli;
namespace os = rpkg::os;
using os::CloseLockFile;
using os::CreateRunLock;
using os::FileKind;
using os::JoinPath;
using os::KindOfName;
using os::kNoLockFile;
using os::LockFileOpen;
using os::LockTry;
using os::OpenRunLock;
using os::ReadLockFile;
using os::StillNamedBy;
using os::TryLockRunShared;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

TEST(WindowsRunLocks, AHeldLockKeepsOthersOutUntilItsHandleCloses) {
    TempDir dir;
    const std::string path = JoinPath(dir.path(), "out.txt.rpkg-out-Ab3dE9.rpkg-run");
    os::LockFile held = kNoLockFile;
    int error = 0;
    ASSERT_EQ(CreateRunLock(path, kRunLockMark, held, error), LockTry::kLocked) << error;
    os::LockFile again = kNoLockFile;
    EXPECT_EQ(CreateRunLock(path, kRunLockMark, again, error), LockTry::kFailed);  // never reused

    os::LockFile look = kNoLockFile;
    ASSERT_EQ(OpenRunLock(path, look, error), LockFileOpen::kOpened);
    EXPECT_EQ(TryLockRunShared(look, error), LockTry::kBusy);
    CloseLockFile(held);  // as the system does when the run ends
    EXPECT_EQ(TryLockRunShared(look, error), LockTry::kLocked);
    std::string mark;
    ASSERT_TRUE(ReadLockFile(look, 200, mark));
    EXPECT_EQ(mark, kRunLockMark);
    EXPECT_TRUE(StillNamedBy(look, path));
    CloseLockFile(look);

    os::LockFile none = kNoLockFile;
    EXPECT_EQ(OpenRunLock(JoinPath(dir.path(), "missing.rpkg-run"), none, error),
              LockFileOpen::kCannotCreate);
}

TEST(WindowsRunLocks, TheCleanUpRemovesOnlyWhatAGoneRunsLockMarks) {
    TempDir dir;
    const std::string package = JoinPath(dir.path(), "game.pc_rpkg");
    const std::string gone = package + ".rpkg-tmp-Ab3dE9";
    const std::string live = package + ".rpkg-tmp-L1veRn";
    const std::string unmarked = package + ".rpkg-tmp-backup";
    for (const std::string& p : {package, gone, live, unmarked}) WriteBytes(p, "x");
    os::LockFile left = kNoLockFile;
    int error = 0;
    ASSERT_EQ(CreateRunLock(RunLockPathFor(gone), kRunLockMark, left, error), LockTry::kLocked);
    CloseLockFile(left);  // a killed run's: its lock file stays, its lock is gone
    RunLock running;
    ASSERT_TRUE(running.Take(live, error)) << error;

    const CleanupReport report = CleanLeftovers(package);
    EXPECT_EQ(report.removed, std::vector<std::string>{gone});
    ASSERT_EQ(report.unmarked.size(), 1u);
    EXPECT_EQ(report.unmarked[0].path, unmarked);
    EXPECT_EQ(report.unmarked[0].bytes, 1u);
    EXPECT_TRUE(report.problems.empty());
    int e = 0;
    EXPECT_EQ(KindOfName(gone, e), FileKind::kMissing);
    EXPECT_EQ(KindOfName(RunLockPathFor(gone), e), FileKind::kMissing);
    EXPECT_EQ(KindOfName(live, e), FileKind::kRegular);
    EXPECT_EQ(KindOfName(running.Path(), e), FileKind::kRegular);
    EXPECT_EQ(KindOfName(unmarked, e), FileKind::kRegular);
    running.Release();
    EXPECT_EQ(KindOfName(RunLockPathFor(live), e), FileKind::kMissing);
}

}  // namespace
