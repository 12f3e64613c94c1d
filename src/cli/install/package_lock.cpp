#include "install/package_lock.h"

#include <thread>

#include "install/paths.h"
#include "platform/locks.h"
#include "platform/names.h"

namespace rpkg::cli {

using namespace rpkg::os;

namespace {

// How often a waiting run looks again.
constexpr std::chrono::milliseconds kPollInterval{50};

// Opens (creating if need be) the lock file; false with the reason in `problem`.
bool OpenLock(const std::string& path, LockFile& file, std::string& problem) {
    int error = 0;
    switch (OpenLockFile(path, file, error)) {
        case LockFileOpen::kOpened:
            return true;
        case LockFileOpen::kCannotCreate:
            problem = "cannot create the lock file " + path + ": " + SystemErrorText(error);
            return false;
        case LockFileOpen::kCannotExamine:
            problem = "cannot examine the lock file " + path + ": " + SystemErrorText(error);
            return false;
        case LockFileOpen::kNotRegular:
            break;
    }
    problem = path + ": is not a regular file, so it cannot serve as the lock file";
    return false;
}

}  // namespace

PackageLock::~PackageLock() {
    Release();
}

bool PackageLock::Acquire(const std::string& package, std::string& problem,
                          std::chrono::milliseconds wait) {
    Release();
    const std::string path = LockPathFor(package);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        LockFile handle = kNoLockFile;
        if (!OpenLock(path, handle, problem)) return false;
        int error = 0;
        const LockTry r = TryLockExclusive(handle, error);
        if (r == LockTry::kLocked && StillNamedBy(handle, path)) {
            handle_ = handle;
            lockPath_ = path;
            return true;
        }
        CloseLockFile(handle);
        if (r == LockTry::kFailed) {
            problem = "cannot lock " + path + ": " + SystemErrorText(error);
            return false;
        }
        // Busy, or locked after the run before us removed the name: look again until the wait
        // is over (at once in the second case, as the new file is free).
        if (std::chrono::steady_clock::now() >= deadline) {
            problem = "another rpkg is working on " + package;
            return false;
        }
        if (r == LockTry::kBusy) std::this_thread::sleep_for(kPollInterval);
    }
}

void PackageLock::Release() {
    if (handle_ == kNoLockFile) return;
    // The name goes first, while the lock is still held, so that no run can lock this file
    // after we are done with it and believe it holds the package.
    if (StillNamedBy(handle_, lockPath_)) {
        int ignored = 0;
        RemoveName(lockPath_, ignored);
    }
    CloseLockFile(handle_);  // drops the lock
    handle_ = kNoLockFile;
    lockPath_.clear();
}

}  // namespace rpkg::cli
