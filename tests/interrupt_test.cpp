// Temporary files go away however a run ends: at the end of the scope, and on the signals that
// end a run from outside, after which the process still ends by that signal.
#include "install/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install/paths.h"
#include "support/child_process.h"
#include "support/test_files.h"

namespace {

using rpkg::cli::InterruptCleanup;
using rpkg::cli::SignalsHeld;
using namespace rpkgtest;

// The files of a run: two registered files (one in a registered folder), one registered and
// then kept, and one never registered.
struct RunFiles {
    explicit RunFiles(const TempDir& dir) : RunFiles(dir.path()) {}
    explicit RunFiles(const std::string& dir)
        : temp(dir + "/temp"),
          folder(dir + "/folder"),
          inFolder(dir + "/folder/link"),
          kept(dir + "/kept"),
          other(dir + "/other") {
        WriteBytes(temp, "t");
        MakeDir(folder);
        WriteBytes(inFolder, "l");
        WriteBytes(kept, "k");
        WriteBytes(other, "o");
    }
    void Register(InterruptCleanup& c) const {
        c.AddFolder(folder);  // before its file: folders go after every file all the same
        c.AddFile(temp);
        c.AddFile(inFolder);
        c.AddFile(kept);
        c.Keep(kept);
    }
    void ExpectCleaned() const {
        EXPECT_FALSE(Exists(temp));
        EXPECT_FALSE(Exists(folder));
        EXPECT_TRUE(Exists(kept));
        EXPECT_TRUE(Exists(other));
    }
    std::string temp, folder, inFolder, kept, other;
};

void DefaultDisposition(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
}

TEST(InterruptTest, ASignalRemovesTheRegisteredFilesAndStillEndsTheProcess) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const RunFiles files(dir);
        const int status = RunInChild([&] {
            DefaultDisposition(signal);  // whatever the test runner was started with
            InterruptCleanup cleanup;
            files.Register(cleanup);
            kill(getpid(), signal);
            return kChildFailed;  // the signal should have ended the process
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        files.ExpectCleaned();
    }
}

extern "C" void Unused(int) {}

TEST(InterruptTest, TheEndOfTheScopeRemovesThemAndPutsTheHandlersBack) {
    TempDir dir;
    const RunFiles files(dir);
    struct sigaction mine {
    }, before{};
    mine.sa_handler = Unused;
    sigaction(SIGTERM, &mine, &before);
    {
        InterruptCleanup cleanup;
        files.Register(cleanup);
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, Unused);
    }
    files.ExpectCleaned();
    struct sigaction after {};
    sigaction(SIGTERM, &before, &after);
    EXPECT_EQ(after.sa_handler, Unused);
}

TEST(InterruptTest, RemoveAllRemovesThemNowAndForgetsThem) {
    TempDir dir;
    const RunFiles files(dir);
    InterruptCleanup cleanup;
    files.Register(cleanup);
    cleanup.RemoveAll();
    files.ExpectCleaned();
    WriteBytes(files.temp, "made again, by someone else");
    cleanup.RemoveAll();
    EXPECT_TRUE(Exists(files.temp));
}

TEST(InterruptTest, AnIgnoredSignalStaysIgnored) {
    // nohup: the run is meant to survive the hangup, files and all.
    TempDir dir;
    const RunFiles files(dir);
    const int status = RunInChild([&] {
        signal(SIGHUP, SIG_IGN);
        InterruptCleanup cleanup;
        files.Register(cleanup);
        kill(getpid(), SIGHUP);
        return Exists(files.temp) ? kChildOk : kChildFailed;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kChildOk);
}

TEST(InterruptTest, ASignalWhileHeldComesAfterTheHeldStep) {
    TempDir dir;
    const RunFiles files(dir);
    const int status = RunInChild([&] {
        DefaultDisposition(SIGTERM);
        InterruptCleanup cleanup;
        {
            SignalsHeld held;
            kill(getpid(), SIGTERM);
            files.Register(cleanup);  // the step the signal must not cut in two
            WriteBytes(dir / "step done", "");
        }
        return kChildFailed;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(Exists(dir / "step done"));
    files.ExpectCleaned();
}

// A command that runs another's steps: the inner clean-up's files and the outer's both go on a
// signal during the inner one, and after the inner one ends the outer's still do.
TEST(InterruptTest, NestedCleanupsBothRemoveTheirFiles) {
    for (const bool whileInner : {true, false}) {
        SCOPED_TRACE(whileInner ? "signal during the inner clean-up" : "signal after it");
        TempDir dir;
        const RunFiles outer(dir);
        MakeDir(dir / "inner");
        const RunFiles inner(dir / "inner");
        const int status = RunInChild([&] {
            DefaultDisposition(SIGTERM);
            InterruptCleanup outerCleanup;
            outer.Register(outerCleanup);
            {
                InterruptCleanup innerCleanup;
                inner.Register(innerCleanup);
                if (whileInner) kill(getpid(), SIGTERM);
                innerCleanup.Keep(inner.temp);  // kept: so it stays after the scope
            }
            kill(getpid(), SIGTERM);
            return kChildFailed;
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        outer.ExpectCleaned();
        EXPECT_FALSE(Exists(inner.folder));
        EXPECT_EQ(Exists(inner.temp), !whileInner);
    }
}

// A temporary file or folder is made and registered in one call: it goes with the clean-up,
// and a failure names what it was for, the name's shape and the system's reason.
TEST(InterruptTest, CreateRegisteredMakesWhatTheCleanupRemoves) {
    using rpkg::cli::TemporaryKind;
    for (const TemporaryKind kind : {TemporaryKind::kFile, TemporaryKind::kFolder}) {
        TempDir dir;
        std::string made;
        {
            InterruptCleanup cleanup;
            const rpkg::cli::Result<std::string> path =
                rpkg::cli::CreateRegistered(kind, dir / "pkg.rpkg-tmp-", cleanup, "for the test");
            ASSERT_TRUE(path.ok()) << path.failure().Message();
            made = *path;
            EXPECT_EQ(made.compare(0, (dir / "pkg.rpkg-tmp-").size(), dir / "pkg.rpkg-tmp-"), 0);
            EXPECT_EQ(made.size(), (dir / "pkg.rpkg-tmp-").size() + 6);
            EXPECT_TRUE(Exists(made));
        }
        EXPECT_FALSE(Exists(made));
        EXPECT_FALSE(Exists(rpkg::cli::RunLockPathFor(made)));

        InterruptCleanup cleanup;
        const std::string prefix = dir / "missing/pkg.rpkg-tmp-";
        const rpkg::cli::Result<std::string> failed =
            rpkg::cli::CreateRegistered(kind, prefix, cleanup, "cannot create it");
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.failure().what, "cannot create it (" + prefix + "XXXXXX)");
        EXPECT_FALSE(failed.failure().reason.empty());
    }
}

// What a run makes is marked as its own while it works, so that no clean-up takes it then; a file
// it keeps (the rebuilt package left for the user when the rename failed) loses the mark at once,
// so that the next run leaves it too, and names it; a kept folder stays marked until the end.
TEST(InterruptTest, WhatARunMakesIsMarkedUntilItIsKept) {
    using rpkg::cli::CleanLeftovers;
    using rpkg::cli::RunLockPathFor;
    using rpkg::cli::TemporaryKind;
    TempDir dir;
    const std::string package = dir / "pkg";
    WriteBytes(package, "package");
    std::string file, folder;
    {
        InterruptCleanup cleanup;
        file = *rpkg::cli::CreateRegistered(TemporaryKind::kFile, package + ".rpkg-tmp-", cleanup,
                                            "for the test");
        folder = *rpkg::cli::CreateRegistered(TemporaryKind::kFolder, package + ".rpkg-tmp-",
                                              cleanup, "for the test");
        EXPECT_TRUE(Exists(RunLockPathFor(file)));
        EXPECT_TRUE(Exists(RunLockPathFor(folder)));
        rpkg::cli::CleanupReport meanwhile = CleanLeftovers(package);
        EXPECT_TRUE(meanwhile.removed.empty());
        EXPECT_TRUE(meanwhile.unmarked.empty());
        EXPECT_TRUE(Exists(file));

        cleanup.Keep(file);
        cleanup.Keep(folder);
        EXPECT_FALSE(Exists(RunLockPathFor(file)));
        EXPECT_TRUE(Exists(RunLockPathFor(folder)));
        meanwhile = CleanLeftovers(package);
        EXPECT_TRUE(meanwhile.removed.empty());
        ASSERT_EQ(meanwhile.unmarked.size(), 1u);
        EXPECT_EQ(meanwhile.unmarked[0].path, file);
    }
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(folder));
    EXPECT_FALSE(Exists(RunLockPathFor(folder)));
    const rpkg::cli::CleanupReport next = CleanLeftovers(package);
    EXPECT_TRUE(next.removed.empty());
    ASSERT_EQ(next.unmarked.size(), 1u);  // the folder is no file of a package's shapes
    EXPECT_EQ(next.unmarked[0].path, file);
}

}  // namespace
