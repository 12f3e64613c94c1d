// One writer per package: every rpkg command that changes a package or its backup holds the
// package's lock for its whole run, so that two runs never rebuild, back up or restore the same
// package at once, and so that whatever a run finds beside the package under the lock was left
// by a run that is gone.
//
// The lock is taken on PACKAGE.rpkg-lock beside the package, not on the package: the package's
// name moves to another file when the rebuilt one is renamed over it (and when a backup is put
// back), and a lock on the old file would not stop a run that opens the new one. The lock file's
// name stays put for the whole run.
//
// The lock itself belongs to the open file and is dropped by the system when the process ends,
// however it ends, so a lock file left by a killed run is only a name: the next run opens and
// locks it as usual. A run removes the lock file when it is done, while it still holds the lock;
// a run that was waiting on it then holds a lock on a file that has no name any more, sees that,
// and locks the new one.
#pragma once

#include <chrono>
#include <string>

#include "platform/locks.h"

namespace rpkg::cli {

class PackageLock {
  public:
    // How long a second run waits for the first before it gives up.
    static constexpr std::chrono::milliseconds kDefaultWait{2000};

    PackageLock() = default;
    ~PackageLock();  // Release()
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

    // Takes the lock of `package` (give the path that will be renamed over: with links already
    // resolved), waiting up to `wait` for another run to finish. False with the message in
    // `problem`: "another rpkg is working on PACKAGE" when the lock stayed taken, otherwise
    // what the system said when the lock file could not be made.
    bool Acquire(const std::string& package, std::string& problem,
                 std::chrono::milliseconds wait = kDefaultWait);
    // Removes the lock file and drops the lock. Safe to call when nothing is held.
    void Release();

    bool Held() const { return handle_ != os::kNoLockFile; }
    // The lock file's name while the lock is held. A run may have an interrupt's clean-up remove
    // it: the lock is still held while the clean-up runs, and a run that locks the file meanwhile
    // sees that the name is gone.
    const std::string& Path() const { return lockPath_; }

  private:
    os::LockFile handle_ = os::kNoLockFile;  // the open lock file
    std::string lockPath_;
};

}  // namespace rpkg::cli
