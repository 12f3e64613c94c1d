// Backups that cannot lie: a link where the system allows one, otherwise a copy that appears
// under its name only when complete; an existing backup is never replaced. And the rebuilt
// package keeps the package's owner and mode.
#include "install/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "install/interrupt.h"
#include "install/paths.h"
#include "support/child_process.h"
#include "support/test_files.h"

namespace {

using namespace rpkg::cli;
using namespace rpkgtest;

// Uses lstat, so a symbolic link is described itself and not its target. When the call fails the
// test is marked failed but goes on with a zeroed struct; gtest's ASSERT macros cannot be used in
// a function that returns a value.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool SameInode(const std::string& a, const std::string& b) {
    // An inode number is unique only within its file system, so the device must match too.
    const struct stat x = StatOf(a), y = StatOf(b);
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    // The term i / 251 shifts the pattern by one every 251 bytes; i * 7 alone would repeat every
    // 256, and a copy that skipped or repeated a block would go unnoticed. Byte 1 is 7, and byte
    // 251 is 1757 + 1 = 1758, which is 222 modulo 256. Blocks 64 KiB apart differ by 5 or 6.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

// A folder on another file system than the test's folder (/dev/shm is a tmpfs on Linux), or
// empty when there is none.
class OtherVolume {
  public:
    // Leaves the path empty when either folder cannot be examined, both are on one device or no
    // folder can be made; the test then skips. The devices are compared before mkdtemp runs, so
    // giving up leaves no folder behind.
    explicit OtherVolume(const std::string& than) {
        // mkdtemp replaces the six X in place, so the name must be a writable string.
        std::string templ = "/dev/shm/rpkgtest.XXXXXX";
        struct stat here {
        }, there{};
        if (stat("/dev/shm", &there) != 0 || stat(than.c_str(), &here) != 0 ||
            here.st_dev == there.st_dev || mkdtemp(&templ[0]) == nullptr) {
            return;
        }
        path_ = templ;
    }
    ~OtherVolume() {
        if (path_.empty()) return;
        // rmdir removes only an empty folder, so the files go first. This handles plain files, not
        // folders within the folder.
        for (const std::string& name : ListNames(path_)) unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(BackupTest, ALinkWhereTheSystemAllowsOne) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    WriteBytes(package, "original");
    // Starts as the opposite of the expected answer, so the check below passes only if MakeBackup
    // sets it.
    BackupMethod method = BackupMethod::kCopy;
    std::string problem;
    ASSERT_TRUE(MakeBackup(package, dir / "game.pc_rpkg.bak", method, problem)) << problem;
    EXPECT_EQ(method, BackupMethod::kLink);
    EXPECT_TRUE(SameInode(package, dir / "game.pc_rpkg.bak"));
    EXPECT_TRUE(BackupIsThePackage(package, dir / "game.pc_rpkg.bak"));
}

TEST(BackupTest, AnExistingBackupIsNeverReplaced) {
    // Each way to make a backup, with a file and with a link to a file already in its place.
    struct Case {
        const char* what;
        bool copy;
        bool link;
    } cases[] = {{"link, file there", false, false},
                 {"link, link there", false, true},
                 {"copy, file there", true, false},
                 {"copy, link there", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string package = dir / "game.pc_rpkg";
        const std::string backup = dir / "game.pc_rpkg.bak";
        WriteBytes(package, "new");
        WriteBytes(dir / "older", "older backup");
        if (c.link) {
            // The target is relative and so resolved from the backup's own folder: it names the
            // file "older" written above.
            ASSERT_EQ(symlink("older", backup.c_str()), 0);
        } else {
            WriteBytes(backup, "older backup");
        }
        std::string problem;
        BackupMethod method;
        // CopyIntoPlace is called directly because within one folder MakeBackup would be expected
        // to link and never reach the copy.
        const bool made = c.copy ? CopyIntoPlace(package, backup, problem)
                                 : MakeBackup(package, backup, method, problem);
        EXPECT_FALSE(made);
        EXPECT_EQ(problem, backup + ": exists already; a backup is never replaced");
        EXPECT_EQ(ReadBytes(backup), "older backup");
        // Where the backup is a link, a copy written through it would change this file while the
        // link itself stayed in place.
        EXPECT_EQ(ReadBytes(dir / "older"), "older backup");
        // The full listing also shows that the refused attempt left no temporary file.
        EXPECT_EQ(ListNames(dir.path()),
                  (std::vector<std::string>{"game.pc_rpkg", "game.pc_rpkg.bak", "older"}));
    }
}

TEST(BackupTest, ACopyHoldsTheBytesAndTheModeUnderItsNameOnly) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    // The 17 extra bytes keep the length from being a multiple of a power-of-two buffer, so the
    // last pass is a short one.
    const std::string content = Bytes(3 * 1024 * 1024 + 17);  // more than one pass of a buffer
    WriteBytes(package, content);
    ASSERT_EQ(chmod(package.c_str(), 0640), 0);
    std::string problem;
    ASSERT_TRUE(CopyIntoPlace(package, dir / "game.pc_rpkg.bak", problem)) << problem;
    EXPECT_EQ(ReadBytes(dir / "game.pc_rpkg.bak"), content);
    EXPECT_FALSE(SameInode(package, dir / "game.pc_rpkg.bak"));
    // The bytes are equal here, yet the answer is false: being the package means being the same
    // file, not having the same content.
    EXPECT_FALSE(BackupIsThePackage(package, dir / "game.pc_rpkg.bak"));
    // The mask drops the file type from st_mode: 0100640 becomes 0640.
    EXPECT_EQ(StatOf(dir / "game.pc_rpkg.bak").st_mode & 07777, 0640u);
    EXPECT_EQ(ListNames(dir.path()),
              (std::vector<std::string>{"game.pc_rpkg", "game.pc_rpkg.bak"}));
}

TEST(BackupTest, AcrossVolumesTheBackupIsACopy) {
    TempDir dir;
    OtherVolume other(dir.path());
    if (other.path().empty()) GTEST_SKIP() << "no folder on another file system (/dev/shm)";
    // The package lies on the other file system and the backup in the test's folder; a hard link
    // cannot cross that border, which forces the copy.
    const std::string package = other.path() + "/game.pc_rpkg";
    WriteBytes(package, "original bytes");
    ASSERT_EQ(chmod(package.c_str(), 0604), 0);
    BackupMethod method = BackupMethod::kLink;
    std::string problem;
    ASSERT_TRUE(MakeBackup(package, dir / "game.pc_rpkg.bak", method, problem)) << problem;
    EXPECT_EQ(method, BackupMethod::kCopy);
    EXPECT_EQ(ReadBytes(dir / "game.pc_rpkg.bak"), "original bytes");
    EXPECT_EQ(StatOf(dir / "game.pc_rpkg.bak").st_mode & 07777, 0604u);
    // Only the backup is listed, since the package is in the other folder.
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"game.pc_rpkg.bak"});
}

TEST(BackupTest, AFileTheUserMayNotLinkIsCopied) {
    // fs.protected_hardlinks: a user may link only files they own or may read and write.
    std::ifstream setting("/proc/sys/fs/protected_hardlinks");
    int protectedLinks = 0;
    // A missing or unreadable setting fails the extraction and skips the test as well.
    if (!(setting >> protectedLinks) || protectedLinks != 1) {
        GTEST_SKIP() << "fs.protected_hardlinks is not 1 here, so every link is allowed";
    }
    unsigned uid = 0, gid = 0;
    if (geteuid() != 0 || !NobodyIds(uid, gid)) {
        GTEST_SKIP() << "needs root to run a part as the user \"nobody\"";
    }
    TempDir dir;
    // The child must be able to create names here after it has given up root.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string package = dir / "game.pc_rpkg";
    WriteBytes(package, "root's package");
    ASSERT_EQ(chmod(package.c_str(), 0644), 0);  // nobody may read it, not write it
    // The change of user happens in a child, so this process stays root for the checks that
    // follow. The child reports through its exit status, because a gtest failure recorded there
    // would not reach this process.
    const int status = RunInChild([&] {
        std::string why;
        if (!BecomeNobody(why)) return kChildCannot;
        // Tries the link directly first. If it succeeds, or fails for a reason other than EPERM,
        // the system does not refuse links as this test needs, and a copy would prove nothing.
        if (link(package.c_str(), (dir / "probe").c_str()) == 0 || errno != EPERM) {
            return kChildCannot;
        }
        BackupMethod method = BackupMethod::kLink;
        std::string problem;
        return MakeBackup(package, dir / "game.pc_rpkg.bak", method, problem) &&
                       method == BackupMethod::kCopy
                   ? kChildOk
                   : kChildFailed;
    });
    // WEXITSTATUS has a meaning only after a normal exit, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kChildCannot) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(WEXITSTATUS(status), kChildOk);
    EXPECT_EQ(ReadBytes(dir / "game.pc_rpkg.bak"), "root's package");
    EXPECT_EQ(StatOf(dir / "game.pc_rpkg.bak").st_mode & 07777, 0644u);
    EXPECT_EQ(ListNames(dir.path()),
              (std::vector<std::string>{"game.pc_rpkg", "game.pc_rpkg.bak"}));
}

// The copy into a file that may grow only to 4 KiB: the write fails (SIGXFSZ ignored) or the
// process is killed mid-copy (SIGXFSZ's default action).
int CopyWithSizeLimit(const std::string& package, const std::string& backup, bool killed,
                      const std::string& problemFile) {
    rlimit noCore{}, size{};
    getrlimit(RLIMIT_CORE, &noCore);
    // SIGXFSZ by default also dumps core; a limit of zero keeps a core file from being written.
    noCore.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &noCore);
    // When ignored, the signal no longer ends the process, and a write beyond the limit fails with
    // EFBIG instead.
    std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &size) != 0) return kChildCannot;
    const rlimit unlimited = size;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privilege.
    size.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) return kChildCannot;
    std::string problem;
    InterruptCleanup cleanup;  // as a run has it, which marks the copy as its own
    const bool made = CopyIntoPlace(package, backup, problem, &cleanup);
    // The limit holds for every file the process writes, so it is lifted before the message is
    // saved. A killed child does not get this far.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    WriteBytes(problemFile, problem);
    // The result is inverted: the callers' packages of 64 KiB cannot fit into 4 KiB, so a copy
    // reported as made is the failure.
    return made ? kChildFailed : kChildOk;
}

TEST(BackupTest, AFailedCopyLeavesNothingAndSaysWhatTheSystemSaid) {
    // The message goes to a second folder, so that the listing of the first shows only what the
    // copy left.
    TempDir dir, notes;
    const std::string package = dir / "game.pc_rpkg";
    WriteBytes(package, Bytes(64 * 1024));
    const int status = RunInChild(
        [&] { return CopyWithSizeLimit(package, dir / "game.pc_rpkg.bak", false, notes / "p"); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kChildOk);
    const std::string problem = ReadBytes(notes / "p");
    // Only the start of the temporary name is compared, as its ending is not fixed.
    EXPECT_NE(problem.find("cannot copy " + package + " to " + package + ".bak.rpkg-part-"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find(": File too large"), std::string::npos) << problem;
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"game.pc_rpkg"});
}

TEST(BackupTest, AKilledCopyLeavesOnlyATemporaryFileThatTheNextRunRemoves) {
    TempDir dir, notes;
    const std::string package = dir / "game.pc_rpkg";
    WriteBytes(package, Bytes(64 * 1024));
    const int status = RunInChild(
        [&] { return CopyWithSizeLimit(package, dir / "game.pc_rpkg.bak", true, notes / "p"); });
    // The child must have died by the signal; a normal exit would mean that the copy returned and
    // could tidy up after itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    const std::vector<std::string> names = ListNames(dir.path());
    ASSERT_EQ(names.size(), 3u);  // the package, the copy and the lock file that marks it
    EXPECT_EQ(names[0], "game.pc_rpkg");
    EXPECT_EQ(names[1].rfind("game.pc_rpkg.bak.rpkg-part-", 0), 0u) << names[1];
    // The lock file's name is derived from the temporary file's, which ties the mark to this one
    // copy.
    EXPECT_EQ(names[2], RunLockPathFor(names[1]));

    // The child is dead and its locks went with it, so the next run can tell that nobody is using
    // the temporary file.
    const CleanupReport report = CleanLeftovers(package);
    // The report names the temporary file alone, although the listing below shows that its lock
    // file is gone too.
    EXPECT_EQ(report.removed, std::vector<std::string>{dir / names[1]});
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"game.pc_rpkg"});
}

TEST(BackupTest, OnlyARegularFileIsBackedUp) {
    TempDir dir;
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    MakeDir(dir / "folder");
    for (const char* name : {"fifo", "folder"}) {
        SCOPED_TRACE(name);
        BackupMethod method;
        std::string problem;
        EXPECT_FALSE(MakeBackup(dir / name, dir / "backup", method, problem));
        EXPECT_EQ(problem, (dir / name) + ": is not a regular file");
        EXPECT_FALSE(CopyIntoPlace(dir / name, dir / "backup", problem));
        EXPECT_EQ(problem, (dir / name) + ": is not a regular file");
        EXPECT_FALSE(Exists(dir / "backup"));
    }
}

TEST(BackupTest, TheRebuiltPackageGetsThePackagesModeAndOwner) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    const std::string temp = dir / "game.pc_rpkg.rpkg-tmp-AAAAAA";
    WriteBytes(package, "p");
    WriteBytes(temp, "t");
    ASSERT_EQ(chmod(package.c_str(), 0754), 0);
    // Differs from the package's 0754, so the mode check cannot pass unless the mode is really
    // copied.
    ASSERT_EQ(chmod(temp.c_str(), 0600), 0);
    unsigned uid = 0, gid = 0;
    // Giving a file to another user takes root, so without it both files keep the same owner and
    // only the mode can be tested.
    const bool root = geteuid() == 0 && NobodyIds(uid, gid);
    if (root) {
        ASSERT_EQ(chown(package.c_str(), uid, gid), 0);
    }
    std::string problem;
    ASSERT_TRUE(CopyOwnerAndMode(package, temp, problem)) << problem;
    EXPECT_EQ(StatOf(temp).st_mode & 07777, 0754u);
    // Comes after the mode check, so that part has run for an ordinary user too.
    if (!root) GTEST_SKIP() << "the owner is only checked as root";
    EXPECT_EQ(StatOf(temp).st_uid, uid);
    EXPECT_EQ(StatOf(temp).st_gid, gid);
}

TEST(BackupTest, AChownTheUserMayNotMakeIsAnErrorUnlessTheOwnerMatches) {
    unsigned uid = 0, gid = 0;
    if (geteuid() != 0 || !NobodyIds(uid, gid)) {
        GTEST_SKIP() << "needs root to run a part as the user \"nobody\"";
    }
    // Packages owned by root, and by nobody in root's group; nobody cannot give a file to root
    // nor to root's group, and only the second keeps its owner.
    struct Case {
        const char* what;
        unsigned owner;
        bool ok;
    } cases[] = {{"another owner", 0, false}, {"the same owner, another group", uid, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, notes;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        // The child writes its message here as nobody, so this folder must be open to it as well.
        ASSERT_EQ(chmod(notes.path().c_str(), 0777), 0);
        const std::string package = dir / "game.pc_rpkg";
        WriteBytes(package, "p");
        ASSERT_EQ(chmod(package.c_str(), 0640), 0);
        ASSERT_EQ(chown(package.c_str(), c.owner, 0), 0);
        const std::string temp = dir / "game.pc_rpkg.rpkg-tmp-AAAAAA";
        const int status = RunInChild([&] {
            std::string why;
            if (!BecomeNobody(why)) return kChildCannot;
            // Created by the child after the change of user, so the file belongs to nobody. That
            // makes the owner differ from the package's in the first case and match in the second.
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) return kChildCannot;
            close(fd);
            std::string problem;
            const bool ok = CopyOwnerAndMode(package, temp, problem);
            WriteBytes(notes / "p", problem);
            return ok ? kChildOk : kChildFailed;
        });
        ASSERT_TRUE(WIFEXITED(status));
        // Skipping returns from the whole test, so the second case is not tried either.
        if (WEXITSTATUS(status) == kChildCannot) GTEST_SKIP() << "cannot run as nobody here";
        const std::string problem = ReadBytes(notes / "p");
        if (c.ok) {
            EXPECT_EQ(WEXITSTATUS(status), kChildOk) << problem;
            // The group could not be given, yet the mode is still carried over from 0600 to 0640.
            EXPECT_EQ(StatOf(temp).st_mode & 07777, 0640u);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), kChildFailed);
            // The message must name the user who would lose the file and the system's own reason,
            // EPERM.
            EXPECT_EQ(problem, "cannot give " + temp +
                                   " the owner of the package (user 0): Operation not permitted; "
                                   "the package would change hands");
        }
    }
}

}  // namespace
