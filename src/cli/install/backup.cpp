/*
 * Keeps a package's original under a second name, by a hard link where the file system allows one
 * and by a full copy otherwise. MakeBackup chooses between the two; the copy grows under a
 * temporary name and takes the final one only when it is complete and on the disk. An
 * InterruptCleanup, where the caller passes one, knows the temporary name while it exists, so
 * signals are held whenever file and registration change together. Failures come back as false
 * with a sentence in `problem`, which the caller has to show.
 */
#include "install/backup.h"

#include <cerrno>

#include "install/interrupt.h"
#include "install/paths.h"
#include "platform/copy.h"
#include "platform/names.h"

namespace rpkg::cli {

using namespace rpkg::os;

namespace {

// What a step that failed on `path` says, in the system's words.
std::string FileProblem(FileStep step, const std::string& path, int error) {
    switch (step) {
        case FileStep::kCannotOpen:
            return path + ": cannot open it: " + SystemErrorText(error);
        case FileStep::kCannotExamine:
            return path + ": cannot examine it: " + SystemErrorText(error);
        case FileStep::kNotRegular:
            return path + ": is not a regular file";
        case FileStep::kOwnerRefused:
        case FileStep::kModeRefused:
        case FileStep::kDone:
            break;
    }
    return path + ": " + SystemErrorText(error);
}

// The copy's file under its temporary name: registered for an interrupt while it exists, and
// removed when the copy does not get as far as its final name.
struct TemporaryName {
    // Empty means there is nothing to remove, which makes Abandon harmless when it runs a second
    // time from the destructor.
    std::string path;
    InterruptCleanup* cleanup = nullptr;

    void Named() {  // the file has its final name; the temporary one is gone
        if (cleanup != nullptr) cleanup->Keep(path);
        path.clear();
    }
    void Abandon() {
        if (path.empty()) return;
        int ignored = 0;
        RemoveName(path, ignored);
        // The registration goes after the file: in the other order, an interrupt between the two
        // steps would leave a file that nobody removes.
        if (cleanup != nullptr) cleanup->Keep(path);
        path.clear();
    }
    ~TemporaryName() { Abandon(); }
};

}  // namespace

bool CopyIntoPlace(const std::string& from, const std::string& to, std::string& problem,
                   InterruptCleanup* cleanup) {
    TemporaryName temp;
    temp.cleanup = cleanup;
    FileCopy copy;  // declared after `temp`: the file is closed before its name is removed
    int error = 0;
    const FileStep opened = copy.OpenSource(from, error);
    if (opened != FileStep::kDone) {
        problem = FileProblem(opened, from, error);
        return false;
    }
    {
        SignalsHeld held;  // the file and its registration come together
        if (!copy.CreateTemporary(BackupTempPrefix(to), temp.path, error)) {
            problem = "cannot create a temporary file " + BackupTempPrefix(to) +
                      "...: " + SystemErrorText(error);
            return false;
        }
        if (cleanup != nullptr) cleanup->AddFile(temp.path);
        if (cleanup != nullptr) cleanup->Mark(temp.path, error);
    }
    // False covers three cases: an interrupt, a failed call with its code in `error`, and a source
    // that ended early, with `error` 0.
    if (!copy.CopyBytes(Interrupted, error)) {
        // An interrupt stopped the copy: the run ends here, and says nothing about the copy.
        const std::string copying = temp.path;
        // Leaving the process from ExitIfInterrupted would not run this function's destructors, so
        // the file is removed first. Abandon clears the path, hence the copy of it for the
        // message.
        temp.Abandon();
        ExitIfInterrupted();
        problem = error == 0
                      ? from + ": became shorter while it was copied to " + copying
                      : "cannot copy " + from + " to " + copying + ": " + SystemErrorText(error);
        return false;
    }
    switch (copy.GiveSourcesOwnerAndMode(error)) {
        case FileStep::kDone:
            break;
        case FileStep::kCannotExamine:
            problem = "cannot examine " + temp.path + ": " + SystemErrorText(error);
            return false;
        default:
            problem =
                "cannot give " + temp.path + " the mode of the package: " + SystemErrorText(error);
            return false;
    }
    // The bytes reach the disk before the rename; otherwise a crash could leave the backup's name
    // on an incomplete file.
    if (!copy.Sync(error)) {
        problem = "cannot write " + temp.path + " to the disk: " + SystemErrorText(error);
        return false;
    }
    // Some file systems report a failed write only on closing, so this result counts as much as
    // the sync's.
    if (!copy.Close(error)) {
        problem = "cannot write " + temp.path + ": " + SystemErrorText(error);
        return false;
    }
    {
        SignalsHeld held;  // the name changes and the registration goes together
        // A backup that appeared during the copying is kept and the call fails with EEXIST. `temp`
        // still has its path then, and its destructor removes the copy.
        if (!RenameNoReplace(temp.path, to, error)) {
            problem = error == EEXIST
                          ? to + ": exists already; a backup is never replaced"
                          : "cannot name the copy " + to + ": " + SystemErrorText(error);
            return false;
        }
        temp.Named();
    }
    SyncFolder(FolderOf(to));
    return true;
}

// A linked backup shares its bytes with the package, so the package must afterwards be replaced by
// a rename; writing into it would change the backup too. `method` means something only when this
// returns true.
bool MakeBackup(const std::string& package, const std::string& backup, BackupMethod& method,
                std::string& problem, InterruptCleanup* cleanup) {
    int error = 0;
    switch (KindOfTarget(package, error)) {
        case FileKind::kRegular:
            break;
        case FileKind::kMissing:
            problem = package + ": cannot examine it: " + SystemErrorText(error);
            return false;
        default:
            problem = package + ": is not a regular file";
            return false;
    }
    if (HardLink(package, backup, error)) {
        method = BackupMethod::kLink;
        SyncFolder(FolderOf(backup));
        return true;
    }
    // An existing backup is refused here, before the copy is considered, so a long copy isn't made
    // only to fail at its rename.
    if (error == EEXIST) {
        problem = backup + ": exists already; a backup is never replaced";
        return false;
    }
    // Only an error that says links cannot be made here leads to the copy; any other ends the
    // attempt.
    if (!LinkImpossible(error)) {
        problem = "cannot make the backup " + backup + ": " + SystemErrorText(error);
        return false;
    }
    method = BackupMethod::kCopy;
    return CopyIntoPlace(package, backup, problem, cleanup);
}

// True after a linked backup until the package's name goes to another file; a copied backup is a
// file of its own.
bool BackupIsThePackage(const std::string& package, const std::string& backup) {
    return IsAnotherNameOf(package, backup);
}

bool CopyOwnerAndMode(const std::string& fromPackage, const std::string& toTemp,
                      std::string& problem) {
    int error = 0;
    unsigned long owner = 0;
    bool fromUnknown = false;
    const FileStep step = HandOnOwnerAndMode(fromPackage, toTemp, error, owner, fromUnknown);
    switch (step) {
        case FileStep::kDone:
            return true;
        case FileStep::kOwnerRefused:
            problem = "cannot give " + toTemp + " the owner of the package (user " +
                      std::to_string(owner) + "): " + SystemErrorText(error) +
                      "; the package would change hands";
            return false;
        case FileStep::kModeRefused:
            problem =
                "cannot give " + toTemp + " the mode of the package: " + SystemErrorText(error);
            return false;
        default:
            // The step may have failed on either file; `fromUnknown` tells which one the message
            // has to name.
            problem = FileProblem(step, fromUnknown ? fromPackage : toTemp, error);
            return false;
    }
}

}  // namespace rpkg::cli
