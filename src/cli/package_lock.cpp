#include "package_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "paths.h"

namespace rpkg::cli {
namespace {

// How often a waiting run looks again.
constexpr std::chrono::milliseconds kPollInterval{50};

// ---- the system-specific part ----
//
// POSIX: flock(2) on a descriptor of the lock file. It belongs to the open file description, so
// it is neither shared with nor dropped by other descriptors of the process, and the system
// drops it when the process ends. A Windows rendering: CreateFileA with OPEN_ALWAYS and all
// three share modes (the name must stay removable), LockFileEx with LOCKFILE_EXCLUSIVE_LOCK |
// LOCKFILE_FAIL_IMMEDIATELY, and GetFileInformationByHandle for the same-file check.

enum class TryResult { kLocked, kBusy, kFailed };

// Opens (creating if need be) the lock file. Only reading is asked for: a lock needs no more,
// and a lock file another user left is then still usable. False with the reason in `problem`.
bool OpenLockFile(const std::string& path, long long& handle, std::string& problem) {
    int fd;
    do {
        fd = ::open(path.c_str(),
                    O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        problem = "cannot create the lock file " + path + ": " + SystemErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = "cannot examine the lock file " + path + ": " + SystemErrorText(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = path + ": is not a regular file, so it cannot serve as the lock file";
        ::close(fd);
        return false;
    }
    handle = fd;
    return true;
}

TryResult TryLock(long long handle, int& error) {
    int rc;
    do {
        rc = ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return TryResult::kLocked;
    if (errno == EWOULDBLOCK) return TryResult::kBusy;
    error = errno;
    return TryResult::kFailed;
}

// True while `path` still names the file that is open: the run that held the lock before may
// have removed that name, and another run may have made a new file under it since.
bool StillNamedBy(long long handle, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(static_cast<int>(handle), &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void RemoveName(const std::string& path) {
    ::unlink(path.c_str());
}

void CloseLockFile(long long handle) {
    ::close(static_cast<int>(handle));  // drops the lock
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
        long long handle = kNoHandle;
        if (!OpenLockFile(path, handle, problem)) return false;
        int error = 0;
        const TryResult r = TryLock(handle, error);
        if (r == TryResult::kLocked && StillNamedBy(handle, path)) {
            handle_ = handle;
            lockPath_ = path;
            return true;
        }
        CloseLockFile(handle);
        if (r == TryResult::kFailed) {
            problem = "cannot lock " + path + ": " + SystemErrorText(error);
            return false;
        }
        // Busy, or locked after the run before us removed the name: look again until the wait
        // is over (at once in the second case, as the new file is free).
        if (std::chrono::steady_clock::now() >= deadline) {
            problem = "another rpkg is working on " + package;
            return false;
        }
        if (r == TryResult::kBusy) std::this_thread::sleep_for(kPollInterval);
    }
}

void PackageLock::Release() {
    if (handle_ == kNoHandle) return;
    // The name goes first, while the lock is still held, so that no run can lock this file
    // after we are done with it and believe it holds the package.
    if (StillNamedBy(handle_, lockPath_)) RemoveName(lockPath_);
    CloseLockFile(handle_);
    handle_ = kNoHandle;
    lockPath_.clear();
}

}  // namespace rpkg::cli
