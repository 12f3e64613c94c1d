// The files beside a package: their names, what CleanLeftovers takes for an interrupted run's
// leftovers (and what it leaves alone), paths the package library cannot take, and the system's
// words for an error.
#include "install/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

using namespace rpkg::cli;
using namespace rpkgtest;

TEST(PathsTest, TheNamesBesideAPackage) {
    EXPECT_EQ(BackupPathFor("d/game.pc_rpkg"), "d/game.pc_rpkg.bak");
    EXPECT_EQ(LockPathFor("d/game.pc_rpkg"), "d/game.pc_rpkg.rpkg-lock");
    EXPECT_EQ(RebuildTempPrefix("d/game.pc_rpkg"), "d/game.pc_rpkg.rpkg-tmp-");
    EXPECT_EQ(BackupTempPrefix("d/game.pc_rpkg.bak"), "d/game.pc_rpkg.bak.rpkg-part-");
}

TEST(PathsTest, CleanLeftoversRemovesExactlyWhatRunsLeave) {
    TempDir dir;
    const std::string package = dir / "game.pc_rpkg";
    struct Case {
        const char* name;
        bool removed;
    } files[] = {
        {"game.pc_rpkg.rpkg-tmp-Ab3dE9", true},       // a rebuilt package
        {"game.pc_rpkg.rpkg-tmp-000000", true},       // another one
        {"game.pc_rpkg.bak.rpkg-part-zZ9yY8", true},  // a backup being copied
        {"game.pc_rpkg", false},                      // the package,
        {"game.pc_rpkg.bak", false},                  // its backup
        {"game.pc_rpkg.rpkg-lock", false},            // and its lock file
        {"game.pc_rpkg.rpkg-tmp-Ab3dE", false},       // five characters
        {"game.pc_rpkg.rpkg-tmp-Ab3dE90", false},     // seven
        {"game.pc_rpkg.rpkg-tmp-Ab3d.9", false},      // not what mkstemp makes
        {"game.pc_rpkg.rpkg-tmp-dry-run", false},
        {"game.pc_rpkg.rpkg-part-zZ9yY8", false},  // a backup part of the package's name
        {"other.pc_rpkg.rpkg-tmp-Ab3dE9", false},  // another package's
        {"xgame.pc_rpkg.rpkg-tmp-Ab3dE9", false},
    };
    for (const Case& f : files) WriteBytes(dir / f.name, "x");
    // Names of the right shape that are not regular files.
    MakeDir(dir / "game.pc_rpkg.rpkg-tmp-Folder");
    ASSERT_EQ(symlink("game.pc_rpkg", (dir / "game.pc_rpkg.rpkg-tmp-Linked").c_str()), 0);

    const CleanupReport report = CleanLeftovers(package);
    std::vector<std::string> expected = {dir / "game.pc_rpkg.bak.rpkg-part-zZ9yY8",
                                         dir / "game.pc_rpkg.rpkg-tmp-000000",
                                         dir / "game.pc_rpkg.rpkg-tmp-Ab3dE9"};
    EXPECT_EQ(report.removed, expected);
    EXPECT_TRUE(report.problems.empty());
    for (const Case& f : files) EXPECT_EQ(Exists(dir / f.name), !f.removed) << f.name;
    EXPECT_TRUE(Exists(dir / "game.pc_rpkg.rpkg-tmp-Folder"));
    EXPECT_TRUE(Exists(dir / "game.pc_rpkg.rpkg-tmp-Linked"));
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
