// rpkg restore: puts the backup that `rpkg patch --backup` kept back in the package's place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backup.h"
#include "commands.h"
#include "package_lock.h"
#include "paths.h"
#include "restore_run.h"
#include "rpkgpatch/package_info.h"
#include "terminal.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "restore";

// ---- the system-specific part ----

enum class FileKind { kMissing, kRegular, kOther };

// What the path names, a link not followed; `error` holds errno when it cannot be told.
FileKind KindOf(const std::string& path, int& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        error = errno;
        return FileKind::kMissing;
    }
    return S_ISREG(st.st_mode) ? FileKind::kRegular : FileKind::kOther;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The path a link leads to, or the path itself.
bool FollowLink(const std::string& path, std::string& target, int& error) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        error = errno;
        return false;
    }
    target = real;
    std::free(real);
    return true;
}

bool RemoveName(const std::string& path, int& error) {
    if (::unlink(path.c_str()) == 0) return true;
    error = errno;
    return false;
}

// One rename: the package is never missing, and the backup's name is gone afterwards. Made
// durable by syncing the folder, since the user may well switch the machine off next.
bool RenameOver(const std::string& from, const std::string& to, int& error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    const std::size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : to.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

// ---- the command ----

// The backup goes back only when it is a whole package: the header, the tables and every entry
// offset must fit the file, as in the package reader, whichever variant it is.
bool CheckBackupIsAPackage(const std::string& backup) {
    const rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(backup);
    if (d.plainFits || d.patchFits) return true;
    const std::string why = d.plainProblem == d.patchProblem
                                ? d.plainProblem
                                : "as the plain variant: " + d.plainProblem +
                                      "; as the patch variant: " + d.patchProblem;
    Fail(kCommand, backup + ": is not a complete package (" + why +
                       "), so it is not put back; nothing was changed");
    return false;
}

}  // namespace

int RunRestore(const RestoreOptions& options) {
    RestoreOptions o = options;
    std::string problem;
    if (!CheckPathHasNoBackslash(o.package, "package", problem)) return Fail(kCommand, problem);
    int error = 0;
    if (IsLink(o.package)) {
        // rpkg patch patched the link's target and kept the backup beside it.
        std::string target;
        if (!FollowLink(o.package, target, error)) {
            return Fail(kCommand,
                        o.package + ": cannot follow the link: " + SystemErrorText(error));
        }
        o.package = target;
    }

    PackageLock lock;
    if (!lock.Acquire(o.package, problem)) return Fail(kCommand, problem);
    const CleanupReport leftovers = CleanLeftovers(o.package);
    for (const std::string& path : leftovers.removed) {
        Note(kCommand, "removed " + path + ", left by an interrupted run");
    }
    for (const std::string& p : leftovers.problems) {
        Note(kCommand, "cannot remove what an interrupted run left: " + p);
    }

    const std::string backup = BackupPathFor(o.package);
    switch (KindOf(backup, error)) {
        case FileKind::kMissing:
            return Fail(kCommand, backup + ": no backup to restore (" + SystemErrorText(error) +
                                      "); rpkg patch --backup makes one");
        case FileKind::kOther:
            return Fail(kCommand, backup + ": is not a regular file; nothing was changed");
        case FileKind::kRegular:
            break;
    }
    if (BackupIsThePackage(o.package, backup)) {
        // A patch run was stopped between making the backup and replacing the package.
        if (!RemoveName(backup, error)) {
            return Fail(kCommand, "cannot remove " + backup + ": " + SystemErrorText(error));
        }
        Report(
            "rpkg restore: %s was another name of %s itself, left by a patch run that was "
            "stopped before it changed the package; removed that name, the package was never "
            "changed\n",
            backup.c_str(), o.package.c_str());
        return kExitOk;
    }
    if (!CheckBackupIsAPackage(backup)) return kExitRefused;
    if (KindOf(o.package, error) == FileKind::kOther) {
        return Fail(kCommand, o.package + ": is not a regular file; nothing was changed");
    }
    if (!RenameOver(backup, o.package, error)) {
        return Fail(kCommand,
                    "cannot move " + backup + " to " + o.package + ": " + SystemErrorText(error));
    }
    Report("rpkg restore: %s restored from %s\n", o.package.c_str(), backup.c_str());
    return kExitOk;
}

void AddRestoreCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<RestoreOptions>();
    CLI::App* cmd = app.add_subcommand("restore", "Put PACKAGE.bak back in place of PACKAGE");
    cmd->footer(
        "Put PACKAGE.bak (kept by rpkg patch --backup) back in place of PACKAGE, in one rename.\n"
        "The backup file is gone afterwards. Refused when there is no backup or it is not a\n"
        "complete package. A backup that is only another name of the package itself (a patch\n"
        "run was stopped before it changed the package) is removed. Files that interrupted\n"
        "runs left beside the package are removed as well. Waits up to 2 seconds for another\n"
        "rpkg working on the package, then gives up.\n");
    cmd->add_option("package", o->package, "the package whose backup is put back")->required();
    runs.Add(cmd, [o] { return RunRestore(*o); });
}

}  // namespace rpkg::cli
