// Backups that cannot lie: a backup either holds the whole original under its final name or is
// not there at all, and an existing backup is never replaced. And the file that takes a
// package's place keeps the package's owner and mode.
#pragma once

#include <string>

namespace rpkg::cli {

class InterruptCleanup;

enum class BackupMethod {
    kLink,  // a second name of the package's own file (it stays the original, since the
            // rebuilt package is renamed over the package's name)
    kCopy,  // a copy of the bytes, where a link is not possible
};

// Makes `backup` hold the original of `package` (a regular file; a link to one is followed).
// First a hard link, created exclusively: an existing backup makes it fail, and so the whole
// call fails ("exists already") rather than fall back to anything that could overwrite it.
// Where the system allows no link (another volume, a file system without links, or a file the
// user may read but not link, as fs.protected_hardlinks rules), a copy as CopyIntoPlace makes
// it. False with the reason in `problem`; `backup` is then as it was.
// With `cleanup`, the copy's temporary file is registered there while it exists.
bool MakeBackup(const std::string& package, const std::string& backup, BackupMethod& method,
                std::string& problem, InterruptCleanup* cleanup = nullptr);

// Copies `from` into a new file `to`: the bytes go to a temporary file beside `to`
// (BackupTempPrefix(to) + six characters), which takes the mode of `from` (and its owner where
// the system lets us give it), is synced to the disk, and only then gets the name `to`, by a
// rename that never replaces an existing file. A copy that fails or is killed leaves no `to`:
// a failure removes the temporary file, a killed run leaves it for CleanLeftovers.
bool CopyIntoPlace(const std::string& from, const std::string& to, std::string& problem,
                   InterruptCleanup* cleanup = nullptr);

// True when `backup` is another name of the package's own file (same device and inode): a run
// was stopped after it made the backup link and before the rebuilt package took the package's
// place, so the package never changed and the backup holds nothing of its own.
bool BackupIsThePackage(const std::string& package, const std::string& backup);

// Gives `toTemp` (the rebuilt package before it is renamed over `fromPackage`) the owner, group
// and mode of `fromPackage`. A user who is not allowed to give a file away may still rebuild a
// package that is their own: a failing chown is accepted when the owner already matches (only
// the group then differs); otherwise it is an error, since the package would change hands.
bool CopyOwnerAndMode(const std::string& fromPackage, const std::string& toTemp,
                      std::string& problem);

}  // namespace rpkg::cli
