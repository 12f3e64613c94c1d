// The restore run that rpkg restore and uninstall share: the backup that `rpkg patch --backup`
// kept goes back in the package's place in one rename, under the package's lock, once it is
// known to be a whole package.
#include "install/restore_run.h"

#include <string>

#include "install/backup.h"
#include "install/package_lock.h"
#include "install/paths.h"
#include "platform/system.h"
#include "rpkgpatch/package_info.h"
#include "terminal/exit_codes.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "restore";

// ---- what a name is, and the rename ----

enum class RestoreKind { kMissing, kRegular, kOther };

// What the path names, a link not followed; `error` holds errno when it cannot be told.
RestoreKind KindOf(const std::string& path, int& error) {
    switch (KindOfName(path, error)) {
        case FileKind::kMissing:
            return RestoreKind::kMissing;
        case FileKind::kRegular:
            return RestoreKind::kRegular;
        default:
            return RestoreKind::kOther;
    }
}

bool IsLink(const std::string& path) {
    int error = 0;
    return KindOfName(path, error) == FileKind::kLink;
}

// One rename: the package is never missing, and the backup's name is gone afterwards. Made
// durable by syncing the folder, since the user may well switch the machine off next.
bool RenameIntoPlace(const std::string& from, const std::string& to, int& error) {
    if (!RenameOver(from, to, error)) return false;
    SyncFolder(FolderOf(to));
    return true;
}

// ---- the backup ----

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
        if (!ResolvePath(o.package, target, error)) {
            return Fail(kCommand,
                        o.package + ": cannot follow the link: " + SystemErrorText(error));
        }
        o.package = target;
    }

    PackageLock lock;
    if (!lock.Acquire(o.package, problem)) return Fail(kCommand, problem);
    CleanLeftoversAndSay(kCommand, o.package, "cannot remove what an interrupted run left: ");

    const std::string backup = BackupPathFor(o.package);
    switch (KindOf(backup, error)) {
        case RestoreKind::kMissing:
            return Fail(kCommand, backup + ": no backup to restore (" + SystemErrorText(error) +
                                      "); rpkg patch --backup makes one");
        case RestoreKind::kOther:
            return Fail(kCommand, backup + ": is not a regular file; nothing was changed");
        case RestoreKind::kRegular:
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
    if (KindOf(o.package, error) == RestoreKind::kOther) {
        return Fail(kCommand, o.package + ": is not a regular file; nothing was changed");
    }
    if (!RenameIntoPlace(backup, o.package, error)) {
        return Fail(kCommand,
                    "cannot move " + backup + " to " + o.package + ": " + SystemErrorText(error));
    }
    Report("rpkg restore: %s restored from %s\n", o.package.c_str(), backup.c_str());
    return kExitOk;
}

}  // namespace rpkg::cli
