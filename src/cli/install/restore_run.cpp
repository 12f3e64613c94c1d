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

namespace rpkg::cli {
namespace {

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
Status CheckBackupIsAPackage(const std::string& backup) {
    const rpkgpatch::VariantDetection d = rpkgpatch::DetectVariant(backup);
    if (d.plainFits || d.patchFits) return {};
    const std::string why = d.plainProblem == d.patchProblem
                                ? d.plainProblem
                                : "as the plain variant: " + d.plainProblem +
                                      "; as the patch variant: " + d.patchProblem;
    return Failure{
        backup,
        "is not a complete package (" + why + "), so it is not put back; nothing was changed", ""};
}

}  // namespace

Result<RestoreReport> RunRestore(const RestoreOptions& options, RunListener& listener) {
    RestoreOptions o = options;
    std::string problem;
    if (!CheckPathHasNoBackslash(o.package, "package", problem)) return Failure{"", problem, ""};
    int error = 0;
    if (IsLink(o.package)) {
        // rpkg patch patched the link's target and kept the backup beside it.
        std::string target;
        if (!ResolvePath(o.package, target, error)) {
            return Failure{o.package, "cannot follow the link", SystemErrorText(error)};
        }
        o.package = target;
    }

    PackageLock lock;
    if (!lock.Acquire(o.package, problem)) return Failure{"", problem, ""};
    CleanLeftoversAndSay(o.package, listener, "cannot remove what an interrupted run left: ");

    RestoreReport report;
    report.package = o.package;
    report.backup = BackupPathFor(o.package);
    const std::string& backup = report.backup;
    switch (KindOf(backup, error)) {
        case RestoreKind::kMissing:
            return Failure{backup,
                           "no backup to restore (" + SystemErrorText(error) +
                               "); rpkg patch --backup makes one",
                           ""};
        case RestoreKind::kOther:
            return Failure{backup, "is not a regular file; nothing was changed", ""};
        case RestoreKind::kRegular:
            break;
    }
    if (BackupIsThePackage(o.package, backup)) {
        // A patch run was stopped between making the backup and replacing the package.
        if (!RemoveName(backup, error)) {
            return Failure{"", "cannot remove " + backup, SystemErrorText(error)};
        }
        report.removedSecondName = true;
        return report;
    }
    const Status whole = CheckBackupIsAPackage(backup);
    if (!whole) return whole.failure();
    if (KindOf(o.package, error) == RestoreKind::kOther) {
        return Failure{o.package, "is not a regular file; nothing was changed", ""};
    }
    if (!RenameIntoPlace(backup, o.package, error)) {
        return Failure{"", "cannot move " + backup + " to " + o.package, SystemErrorText(error)};
    }
    return report;
}

}  // namespace rpkg::cli
