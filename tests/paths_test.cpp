// The files beside a package and an output: their names, what the clean-ups take for an
// interrupted run's leftovers by its lock (and what they leave alone, or only list), paths the
// package library cannot take, and the system's words for an error.
#include "install/paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install/output_leftovers.h"
#include "platform/names.h"
#include "support/child_process.h"
#include "support/test_files.h"

namespace {

using namespace rpkg::cli;
using namespace rpkgtest;
using rpkg::os::JoinPath;

TEST(PathsTest, TheNamesBesideAPackage) {
    EXPECT_EQ(BackupPathFor("d/game.pc_rpkg"), "d/game.pc_rpkg.bak");
    EXPECT_EQ(LockPathFor("d/game.pc_rpkg"), "d/game.pc_rpkg.rpkg-lock");
    EXPECT_EQ(RebuildTempPrefix("d/game.pc_rpkg"), "d/game.pc_rpkg.rpkg-tmp-");
    EXPECT_EQ(BackupTempPrefix("d/game.pc_rpkg.bak"), "d/game.pc_rpkg.bak.rpkg-part-");
}

// How a name was left: marked by a run that was killed (its lock file there, its lock free), by
// a run that lives on (held by a process other than the one that made it, which is gone: as a run
// in another PID namespace or on another machine looks to kill(pid, 0)), by a lock file with
// something else in it, or not at all.
enum class Mark { kNone, kGone, kLive, kForeign };
enum class Want { kRemoved, kKept, kListed };

// Marks `names` as a killed run leaves them: the lock files stay, their locks go with the process.
void MarkAsKilled(const std::vector<std::string>& names) {
    ASSERT_EQ(RunInChild([&] {
                  for (const std::string& name : names) {
                      auto* lock = new RunLock;  // never released: the process just ends
                      int error = 0;
                      if (!lock->Take(name, error)) _exit(kChildCannot);
                  }
                  _exit(kChildOk);
                  return kChildOk;
              }),
              0);
}

// Marks `names` from a child that hands the locks on to a grandchild and ends: the process that
// made the marks is gone, the locks live on until the object is destroyed.
class MarkedElsewhere {
  public:
    explicit MarkedElsewhere(const std::vector<std::string>& names) {
        if (names.empty()) return;
        const pid_t child = fork();
        if (child == 0) {
            for (const std::string& name : names) {
                auto* lock = new RunLock;
                int error = 0;
                if (!lock->Take(name, error)) _exit(kChildCannot);
            }
            if (fork() == 0) {
                release_.CloseSendingEnd();
                release_.Receive();  // 0 once the test closes its end
                _exit(kChildOk);
            }
            _exit(kChildOk);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kChildOk);
        maker_ = child;
    }
    // The number of the process that made the marks, which no process has any more.
    pid_t Maker() const { return maker_; }

  private:
    Pipe release_;
    pid_t maker_ = 0;
};

struct LeftName {
    const char* name;
    Mark mark;
    Want want;
    bool folder = false;
};

// Writes the names (a folder gets a file inside), marks them, and checks what `clean` made of them
// against `removed` and `unmarked`.
void MakeAndMark(const TempDir& dir, const std::vector<LeftName>& names,
                 std::unique_ptr<MarkedElsewhere>& live) {
    std::vector<std::string> gone, held;
    for (const LeftName& n : names) {
        const std::string path = dir / n.name;
        if (n.folder) {
            MakeDir(path);
            WriteBytes(JoinPath(path, "inside.txt"), "four");
        } else {
            WriteBytes(path, "x");
        }
        if (n.mark == Mark::kGone) gone.push_back(path);
        if (n.mark == Mark::kLive) held.push_back(path);
        if (n.mark == Mark::kForeign) WriteBytes(RunLockPathFor(path), "my own notes\n");
    }
    MarkAsKilled(gone);
    live = std::make_unique<MarkedElsewhere>(held);
    if (!held.empty()) {
        errno = 0;
        EXPECT_EQ(kill(live->Maker(), 0), -1);
        EXPECT_EQ(errno, ESRCH) << "the process that marked the live names still runs";
    }
}

void CheckOutcome(const TempDir& dir, const std::vector<LeftName>& names,
                  const std::set<std::string>& removed, const std::set<std::string>& listed) {
    for (const LeftName& n : names) {
        SCOPED_TRACE(n.name);
        const std::string path = dir / n.name;
        EXPECT_EQ(Exists(path), n.want != Want::kRemoved);
        EXPECT_EQ(removed.count(path), n.want == Want::kRemoved ? 1u : 0u);
        EXPECT_EQ(listed.count(path), n.want == Want::kListed ? 1u : 0u);
        if (n.folder && n.want != Want::kRemoved) {
            EXPECT_TRUE(Exists(JoinPath(path, "inside.txt")));
        }
        // A lock file goes with what it marks, and only then.
        if (n.mark != Mark::kNone) {
            EXPECT_EQ(Exists(RunLockPathFor(path)),
                      n.want != Want::kRemoved || n.mark == Mark::kLive);
        }
    }
}

TEST(PathsTest, CleanLeftoversRemovesOnlyWhatTheLockOfAGoneRunMarks) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    const std::vector<LeftName> names = {
        {"game.pc_rpkg.rpkg-tmp-Ab3dE9", Mark::kGone, Want::kRemoved},       // a rebuild
        {"game.pc_rpkg.bak.rpkg-part-zZ9yY8", Mark::kGone, Want::kRemoved},  // a backup copy
        // rpkg pack's second name of the package, with what its patch run made beside it
        {"game.pc_rpkg.rpkg-tmp-Pack01", Mark::kGone, Want::kRemoved},
        {"game.pc_rpkg.rpkg-tmp-Pack01.rpkg-lock", Mark::kNone, Want::kRemoved},
        {"game.pc_rpkg.rpkg-tmp-Pack01.rpkg-tmp-Inner1", Mark::kGone, Want::kRemoved},
        // a live run whose process number the system does not know
        {"game.pc_rpkg.rpkg-tmp-L1veRn", Mark::kLive, Want::kKept},
        {"game.pc_rpkg.bak.rpkg-part-L1veBk", Mark::kLive, Want::kKept},
        // no lock of ours: an older rpkg's, the rebuild kept for the user, a user's file
        {"game.pc_rpkg.rpkg-tmp-000000", Mark::kNone, Want::kListed},
        {"game.pc_rpkg.rpkg-tmp-backup", Mark::kNone, Want::kListed},
        {"game.pc_rpkg.bak.rpkg-part-backup", Mark::kNone, Want::kListed},
        {"game.pc_rpkg.rpkg-tmp-Notes1", Mark::kForeign, Want::kListed},
        // not of the shapes
        {"game.pc_rpkg", Mark::kNone, Want::kKept},
        {"game.pc_rpkg.bak", Mark::kNone, Want::kKept},
        {"game.pc_rpkg.rpkg-lock", Mark::kNone, Want::kKept},
        {"game.pc_rpkg.rpkg-tmp-Ab3dE", Mark::kGone, Want::kKept},    // five characters
        {"game.pc_rpkg.rpkg-tmp-Ab3dE90", Mark::kGone, Want::kKept},  // seven
        {"game.pc_rpkg.rpkg-tmp-Ab3d.9", Mark::kGone, Want::kKept},   // not what mkstemp makes
        {"game.pc_rpkg.rpkg-tmp-dry-run", Mark::kNone, Want::kKept},
        {"game.pc_rpkg.rpkg-tmp-backup-copy", Mark::kNone, Want::kKept},
        {"game.pc_rpkg.rpkg-part-zZ9yY8", Mark::kGone,
         Want::kKept},  // a part of the package's name
        {"other.pc_rpkg.rpkg-tmp-Ab3dE9", Mark::kGone, Want::kKept},  // another package's
        {"xgame.pc_rpkg.rpkg-tmp-Ab3dE9", Mark::kGone, Want::kKept},
        // of the shape, but no regular file
        {"game.pc_rpkg.rpkg-tmp-Folder", Mark::kGone, Want::kKept, true},
    };
    std::unique_ptr<MarkedElsewhere> live;
    MakeAndMark(dir, names, live);
    ASSERT_EQ(symlink("game.pc_rpkg", (dir / "game.pc_rpkg.rpkg-tmp-Linked").c_str()), 0);
    // What a run killed between making its lock file and its name leaves.
    MarkAsKilled({dir / "game.pc_rpkg.rpkg-tmp-Orphan"});

    const CleanupReport report = CleanLeftovers(package);
    std::set<std::string> removed(report.removed.begin(), report.removed.end()), listed;
    for (const KeptName& k : report.unmarked) {
        listed.insert(k.path);
        EXPECT_EQ(k.bytes, 1u) << k.path;
    }
    EXPECT_EQ(removed.erase(RunLockPathFor(dir / "game.pc_rpkg.rpkg-tmp-Orphan")), 1u);
    CheckOutcome(dir, names, removed, listed);
    EXPECT_EQ(removed.size() + 1, report.removed.size()) << "removed more than the table says";
    EXPECT_TRUE(report.problems.empty());
    EXPECT_TRUE(Exists(dir / "game.pc_rpkg.rpkg-tmp-Linked"));
    EXPECT_FALSE(Exists(dir / "game.pc_rpkg.rpkg-tmp-Pack01.rpkg-tmp-Inner1.rpkg-run"));
}

TEST(PathsTest, CleanOutputLeftoversRemovesOnlyWhatTheLockOfAGoneRunMarks) {
    TempDir dir;
    const std::vector<LeftName> names = {
        {"notes.txt.rpkg-out-Ab3dE9", Mark::kGone, Want::kRemoved},
        {".fan.zip.rpkg-pack-Stage1", Mark::kGone, Want::kRemoved, true},
        {".fan.zip.rpkg-pack-Stage1.old", Mark::kNone, Want::kRemoved, true},
        {"notes.txt.rpkg-out-L1veRn", Mark::kLive, Want::kKept},
        {".fan.zip.rpkg-pack-L1veSt", Mark::kLive, Want::kKept, true},
        {"notes.txt.rpkg-out-backup", Mark::kNone, Want::kListed},
        {".fan.zip.rpkg-pack-backup", Mark::kNone, Want::kListed, true},
        {"notes.txt.rpkg-out-Forgn1", Mark::kForeign, Want::kListed},
        // named after a process, as older runs named them: said with their sizes, never removed
        {"notes.txt.rpkg-out-4000001-backup", Mark::kNone, Want::kListed},
        {"notes.txt.rpkg-out-4000001-Ab3dE9", Mark::kNone, Want::kListed},
        {".fan.zip.rpkg-pack-4000002-backup", Mark::kNone, Want::kListed, true},
        {".fan.zip.rpkg-pack-4000002-Ab3dE9.old", Mark::kNone, Want::kListed, true},
        // not of the shapes
        {"notes.txt", Mark::kNone, Want::kKept},
        {"notes.txt.rpkg-out-Ab3dE", Mark::kGone, Want::kKept},
        {"fan.zip.rpkg-pack-Stage2", Mark::kGone, Want::kKept, true},  // no leading dot
        {".fan.zip.rpkg-pack-Stage3.new", Mark::kGone, Want::kKept, true},
        {"other.txt.rpkg-out-Ab3dE9", Mark::kGone, Want::kKept},
    };
    std::unique_ptr<MarkedElsewhere> live;
    MakeAndMark(dir, names, live);
    // Stage1.old goes with Stage1, whose lock marks both.
    KeptNotices heard;
    CleanOutputLeftovers(dir / "notes.txt", heard);
    CleanOutputLeftovers(dir / "fan.zip", heard);
    std::set<std::string> removed, listed;
    for (const Notice& n : heard.notices) {
        for (const LeftName& name : names) {
            const std::string path = dir / name.name;
            if (n.text == "removed " + path + ", left by an interrupted run") removed.insert(path);
            const std::string bytes = name.folder ? " (4 bytes)" : " (1 byte)";
            if (n.text.rfind("left " + path + bytes + " as it is: ", 0) == 0) listed.insert(path);
        }
    }
    CheckOutcome(dir, names, removed, listed);
    EXPECT_EQ(removed.size() + listed.size(), heard.notices.size());
}

TEST(PathsTest, CleanLeftoversSaysWhatItCouldNotRemove) {
    TempDir dir;
    const CleanupReport report = CleanLeftovers(dir / "missing/game.pc_rpkg");
    EXPECT_TRUE(report.removed.empty());
    EXPECT_EQ(report.problems,
              std::vector<std::string>{(dir / "missing") + ": No such file or directory"});
}

TEST(PathsTest, APathWithABackslashIsRefused) {
    struct Case {
        const char* path;
        const char* elsewhere;  // where the library would go; null when accepted
    } cases[] = {
        {"game.pc_rpkg", nullptr},           {"dir/sub/game.pc_rpkg", nullptr},
        {"x\\y.pc_rpkg", "x/y.pc_rpkg"},     {"dir\\sub\\game.pc_rpkg", "dir/sub/game.pc_rpkg"},
        {"game.pc_rpkg\\", "game.pc_rpkg/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string problem;
        EXPECT_EQ(CheckPathHasNoBackslash(c.path, "dictionary", problem), c.elsewhere == nullptr);
        if (c.elsewhere != nullptr) {
            EXPECT_EQ(problem, std::string(c.path) +
                                   ": the dictionary path holds a backslash, which the package "
                                   "library takes for a folder separator, so it would work on " +
                                   c.elsewhere + " instead; rename it or use a path without one");
        }
    }
}

TEST(PathsTest, ErrorsInTheSystemsWords) {
    EXPECT_EQ(SystemErrorText(ENOSPC), "No space left on device");
    EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(SystemErrorText(EXDEV), "Invalid cross-device link");
}

}  // namespace
