// One writer per package: a second run is refused while the first holds the lock, gets it once
// the first is done or dead, and never shares it.
#include "install/package_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/child_process.h"
#include "support/test_files.h"

namespace {

using rpkg::cli::PackageLock;
using namespace rpkgtest;
using std::chrono::milliseconds;

constexpr milliseconds kNoWait{0};
constexpr milliseconds kLongWait{60000};  // only ever waited out when the test fails

// A second process that takes the package's lock, says so, and holds it until told to let go
// (or until it is killed).
class LockHolder {
  public:
    explicit LockHolder(const std::string& package)
        : child_([this, package] {
              held_.CloseSendingEnd();
              PackageLock lock;
              std::string problem;
              if (!lock.Acquire(package, problem, kNoWait)) return kChildFailed;
              locked_.Send();
              held_.Receive();  // a byte, or the end when the test closes its end
              return kChildOk;
          }) {
        locked_.CloseSendingEnd();
        ok_ = locked_.Receive() != 0;
    }
    bool Locked() const { return ok_; }
    int LetGo() {
        held_.Send();
        return child_.Wait();
    }
    int Kill() { return child_.Kill(); }

  private:
    // Declared before the child, which uses them from the start.
    Pipe locked_;
    Pipe held_;
    bool ok_ = false;
    Child child_;
};

TEST(PackageLockTest, ASecondRunIsRefusedWhileTheFirstHoldsTheLock) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    WriteBytes(package, "GKPR");
    LockHolder first(package);
    ASSERT_TRUE(first.Locked());
    EXPECT_TRUE(Exists(package + ".rpkg-lock"));

    PackageLock second;
    std::string problem;
    EXPECT_FALSE(second.Acquire(package, problem, milliseconds(100)));
    EXPECT_EQ(problem, "another rpkg is working on " + package);
    EXPECT_FALSE(second.Held());

    EXPECT_EQ(first.LetGo(), 0);
    EXPECT_FALSE(Exists(package + ".rpkg-lock"));
    ASSERT_TRUE(second.Acquire(package, problem, kNoWait)) << problem;
    second.Release();
    EXPECT_FALSE(Exists(package + ".rpkg-lock"));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"game.pc_rpkg"});
}

TEST(PackageLockTest, TwoLocksInOneProcessExcludeEachOtherToo) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    PackageLock first, second;
    std::string problem;
    ASSERT_TRUE(first.Acquire(package, problem, kNoWait)) << problem;
    EXPECT_FALSE(second.Acquire(package, problem, kNoWait));
    EXPECT_EQ(problem, "another rpkg is working on " + package);
    first.Release();
    EXPECT_TRUE(second.Acquire(package, problem, kNoWait)) << problem;
}

TEST(PackageLockTest, AWaitingRunGetsTheLockWhenTheFirstIsDone) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    Pipe locked;
    Child first([&] {
        PackageLock lock;
        std::string problem;
        if (!lock.Acquire(package, problem, kNoWait)) return kChildFailed;
        locked.Send();
        usleep(200 * 1000);  // the second run is waiting by now, most likely
        return kChildOk;     // the lock file's name goes, then the lock
    });
    locked.CloseSendingEnd();
    ASSERT_NE(locked.Receive(), 0);

    PackageLock second;
    std::string problem;
    ASSERT_TRUE(second.Acquire(package, problem, kLongWait)) << problem;
    EXPECT_EQ(first.Wait(), 0);
    // The file the second run holds is the one the name leads to, so a third run sees the lock
    // (it would not, if the second had locked the file whose name the first removed).
    EXPECT_TRUE(Exists(package + ".rpkg-lock"));
    const int third = RunInChild([&] {
        PackageLock lock;
        std::string p;
        return lock.Acquire(package, p, kNoWait) ? kChildFailed : kChildOk;
    });
    EXPECT_EQ(third, 0);
}

TEST(PackageLockTest, ALockFileLeftByAKilledRunIsNoObstacle) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    LockHolder first(package);
    ASSERT_TRUE(first.Locked());
    first.Kill();
    ASSERT_TRUE(Exists(package + ".rpkg-lock"));  // nobody removed it

    PackageLock second;
    std::string problem;
    EXPECT_TRUE(second.Acquire(package, problem, kNoWait)) << problem;
}

TEST(PackageLockTest, ALockFileThatCannotBeMadeIsReportedWithTheSystemsWords) {
    TempDir dir;
    MakeDir(dir / "game.pc_rpkg.rpkg-lock");  // a folder in the lock file's place
    PackageLock lock;
    std::string problem;
    EXPECT_FALSE(lock.Acquire(dir / "game.pc_rpkg", problem, kNoWait));
    EXPECT_EQ(problem, "cannot create the lock file " + (dir / "game.pc_rpkg.rpkg-lock") +
                           ": Is a directory");
    EXPECT_FALSE(lock.Acquire(dir / "missing/game.pc_rpkg", problem, kNoWait));
    EXPECT_EQ(problem, "cannot create the lock file " + (dir / "missing/game.pc_rpkg.rpkg-lock") +
                           ": No such file or directory");
}

}  // namespace
