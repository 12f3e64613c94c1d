// The lock of a lock file: what one run holds while no other may touch the same package, and the
// lock by which a run's temporary names are known as its own while it lives. One rendering per
// system: locks_posix.cpp (flock, and fcntl's open-file-description locks) and locks_windows.cpp
// (LockFileEx). Other PID namespaces see these locks, and so, on most network file systems, do
// other machines: a process number would tell them nothing.
//
// The lock belongs to the open file and the system drops it when the file is closed, or when the
// process ends however it ends; a lock file left by a killed run is then only a name.
#pragma once

#include <cstddef>
#include <string>

namespace rpkg::os {

// An open lock file: a descriptor on POSIX, a HANDLE on Windows.
using LockFile = long long;
constexpr LockFile kNoLockFile = -1;

enum class LockFileOpen {
    kOpened,
    kCannotCreate,   // the system refused to open or create it (`error` says why)
    kCannotExamine,  // it opened, but its kind could not be told (`error` says why)
    kNotRegular,     // a folder, a device or a pipe is in its place
};

// Opens the lock file, creating it if need be, so that its name stays removable while it is
// open. Only reading is asked for: a lock needs no more, and a lock file another user left is
// then still usable.
LockFileOpen OpenLockFile(const std::string& path, LockFile& file, int& error);

enum class LockTry { kLocked, kBusy, kFailed };

// Takes the exclusive lock of the whole file if no one holds it, without waiting: kBusy when
// another open of the file (in this process or another) holds it; kFailed with `error` set.
LockTry TryLockExclusive(LockFile file, int& error);

// True while `path` still names the open file: the run that held the lock before may have removed
// that name, and another run may have made a new file under it since.
bool StillNamedBy(LockFile file, const std::string& path);

// ---- a run's lock on a temporary name ----

// Creates the new file `path` (never an existing one), takes its exclusive lock and writes `mark`
// into it, which tells a lock file of ours from a user's file of the same name. kBusy when another
// open took the lock first (a run cleaning up looked at the new file): the file is then closed and
// removed. kFailed with `error` set when the file cannot be made or the file system has no locks.
LockTry CreateRunLock(const std::string& path, const std::string& mark, LockFile& file, int& error);

// Opens the existing lock file `path` to test it; kCannotCreate with ENOENT when there is none.
LockFileOpen OpenRunLock(const std::string& path, LockFile& file, int& error);

// Takes a shared lock on a lock file that OpenRunLock opened, without waiting: kLocked only when
// no run holds its exclusive lock, that is when the run that made it is gone.
LockTry TryLockRunShared(LockFile file, int& error);

// The first `limit` bytes of an open lock file (all of it when shorter).
bool ReadLockFile(LockFile file, std::size_t limit, std::string& bytes);

// Closes the lock file, which drops its lock.
void CloseLockFile(LockFile file);

}  // namespace rpkg::os
