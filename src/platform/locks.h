// The lock of a lock file: what one run holds while no other may touch the same package. One
// rendering per system: locks_posix.cpp (flock) and locks_windows.cpp (LockFileEx).
//
// The lock belongs to the open file and the system drops it when the file is closed, or when the
// process ends however it ends; a lock file left by a killed run is then only a name.
#pragma once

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

// Closes the lock file, which drops its lock.
void CloseLockFile(LockFile file);

}  // namespace rpkg::os
