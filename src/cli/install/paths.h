// The files a run of rpkg keeps beside a package, the paths the package library cannot take, and
// what the system said when a file operation failed.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"
#include "platform/errors.h"

namespace rpkg::cli {

// ---- what the system said ----

// The system's own words for an errno value (platform/errors.h).
using rpkg::os::SystemErrorText;

// ---- names beside a package ----
//
// Every file a run makes lives in the package's folder, so that the rebuilt package can be
// renamed over the original and a backup copy never crosses a volume. The temporary names end
// in six characters that mkstemp chooses; CleanLeftovers recognises exactly these shapes.

// PACKAGE.bak: the original that rpkg patch --backup keeps and rpkg restore puts back.
std::string BackupPathFor(const std::string& package);
// PACKAGE.rpkg-lock: the file PackageLock locks.
std::string LockPathFor(const std::string& package);

// Prefixes to which mkstemp adds "XXXXXX":
std::string RebuildTempPrefix(
    const std::string& package);                          // PACKAGE.rpkg-tmp-: the rebuilt package
std::string BackupTempPrefix(const std::string& backup);  // BACKUP.rpkg-part-: a backup copy

// What CleanLeftovers did: the paths it removed, and those it could not remove with the reason.
struct CleanupReport {
    std::vector<std::string> removed;
    std::vector<std::string> problems;  // "PATH: what the system said"
};

// Removes what interrupted runs left beside the package: rebuilt packages that never took its
// place and backups that were still being copied. Only names of exactly the shapes above are
// touched, and only regular files: never the package, its backup or its lock file.
// Call it only while holding the package's PackageLock: the lock is what tells that the runs
// these files belong to are gone, since every run holds it for as long as it works.
CleanupReport CleanLeftovers(const std::string& package);
// CleanLeftovers, and a note for each file removed ("removed PATH, left by an interrupted run")
// and each that could not be (`problemPrefix` + what the system said).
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
