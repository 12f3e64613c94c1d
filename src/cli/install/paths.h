// The files a run of rpkg keeps beside a package, the paths the package library cannot take, and
// what the system said when a file operation failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "platform/errors.h"
#include "platform/locks.h"

namespace rpkg::cli {

// ---- what the system said ----

// The system's own words for an errno value (platform/errors.h).
using rpkg::os::SystemErrorText;

// ---- names beside a package ----
//
// Every file a run makes lives in the package's folder, so that the rebuilt package can be
// renamed over the original and a backup copy never crosses a volume. The temporary names end
// in six characters that mkstemp chooses, and each is marked as its run's own by a lock file
// beside it (RunLock); CleanLeftovers recognises exactly these shapes, and removes only what a
// lock of a run that is gone marks.

// PACKAGE.bak: the original that rpkg patch --backup keeps and rpkg restore puts back.
std::string BackupPathFor(const std::string& package);
// PACKAGE.rpkg-lock: the file PackageLock locks.
std::string LockPathFor(const std::string& package);

// Prefixes to which mkstemp adds "XXXXXX":
std::string RebuildTempPrefix(
    const std::string& package);                          // PACKAGE.rpkg-tmp-: the rebuilt package
std::string BackupTempPrefix(const std::string& backup);  // BACKUP.rpkg-part-: a backup copy

// ---- a run's own temporary names ----

// NAME.rpkg-run: the lock file that marks NAME as a temporary file or folder of a live run.
std::string RunLockPathFor(const std::string& name);
// What a run writes into its lock file: a file of that name without it is no lock of ours.
extern const char kRunLockMark[];

// The lock of a run on one of its temporary names, held from just after the name is made for as
// long as the run lives, and dropped by the system however the run ends. A later run removes a
// name only when it can take this lock and finds the run's mark in the file: neither a live run
// in another PID namespace or on another machine sharing the folder, nor a user's file of the
// same shape (which has no such lock file) is then ever taken for a leftover.
class RunLock {
  public:
    RunLock() = default;
    ~RunLock();  // Release()
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Creates, locks and marks RunLockPathFor(name). False (with `error`) when it cannot, the
    // file system having no locks, say: the name then has no mark, and is never removed by
    // another run, only listed.
    bool Take(const std::string& name, int& error);
    // Removes the lock file while the lock is still held, then drops the lock.
    void Release();
    bool Held() const { return file_ != os::kNoLockFile; }
    const std::string& Path() const { return path_; }

  private:
    os::LockFile file_ = os::kNoLockFile;
    std::string path_;
};

// A name a run makes beside a package or an output: `prefix` + six letters or digits (its root),
// and the names with which the same run follows the root (`tails`; the empty tail is the root
// itself). Folders are taken only where `folders` says so, links never.
struct TemporaryShape {
    std::string prefix;
    std::vector<std::string> tails{""};
    bool folders = false;
    // ROOT.rpkg-tmp-XXXXXX (and its lock), which a patch run on ROOT (rpkg pack rebuilds a
    // second name of the package) makes beside it.
    bool nestedRebuilds = false;
};

// A name of a leftover's shape that is left alone, and what it holds.
struct KeptName {
    std::string path;
    std::uint64_t bytes = 0;  // a folder's: the sum of its files'
};

// What a clean-up did: the paths it removed, those it could not remove with the reason, and
// those it left although they have a leftover's shape (no lock of a run of ours marks them).
struct CleanupReport {
    std::vector<std::string> removed;
    std::vector<std::string> problems;  // "PATH: what the system said"
    std::vector<KeptName> unmarked;
};

// Removes in `folder` the names of these shapes whose run is gone by its lock, the lock file
// last; the names of a live run stay, and those with no lock of ours go to `report.unmarked`.
void CleanTemporaryNames(const std::string& folder, const std::vector<TemporaryShape>& shapes,
                         CleanupReport& report);
// What `path` holds, in bytes: a file's size, a folder's files' sizes added up (links not
// followed); 0 when it cannot be told.
std::uint64_t BytesHeldBy(const std::string& path);
// "N bytes", "1 byte".
std::string ByteCount(std::uint64_t bytes);

// Removes what interrupted runs left beside the package: rebuilt packages that never took its
// place and backups that were still being copied, each as its lock says. Only names of exactly
// the shapes above are touched, and only regular files: never the package, its backup or its
// lock file. Called while holding the package's PackageLock.
CleanupReport CleanLeftovers(const std::string& package);
// CleanLeftovers, and a note for each file removed ("removed PATH, left by an interrupted run"),
// each that could not be (`problemPrefix` + what the system said) and each left unmarked.
void CleanLeftoversAndSay(const std::string& package, RunListener& listener,
                          const std::string& problemPrefix = "");

// ---- paths the package library cannot take ----

// The library renders '\' as a folder separator on every system (its paths are Windows paths),
// so on POSIX a path holding one would be checked here as one file and opened there as another.
// Returns false with a message naming the path and `what` it is ("package", "dictionary",
// "replacement folder") when the path holds a backslash.
bool CheckPathHasNoBackslash(const std::string& path, const std::string& what,
                             std::string& problem);

}  // namespace rpkg::cli
