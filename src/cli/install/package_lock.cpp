#include "install/package_lock.h"

#include <cerrno>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "install/paths.h"
#include "platform/system.h"

namespace rpkg::cli {
namespace {

// How often a waiting run looks again.
constexpr std::chrono::milliseconds kPollInterval{50};

// ---- the system-specific part ----
//
// POSIX: flock(2) on a descriptor of the lock file. It belongs to the open file description, so
// it is neither shared with nor dropped by other descriptors of the process, and the system
// drops it when the process ends. Windows: CreateFileW with OPEN_ALWAYS and all three share
// modes (the name must stay removable), LockFileEx with LOCKFILE_EXCLUSIVE_LOCK |
// LOCKFILE_FAIL_IMMEDIATELY on the first byte, and GetFileInformationByHandle for the same-file
// check; the system drops the lock with the handle, or when the process ends.

#ifdef _WIN32

enum class TryResult { kLocked, kBusy, kFailed };

std::wstring WidePath(const std::string& path) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

HANDLE AsHandle(long long handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

bool OpenLockFile(const std::string& path, long long& handle, std::string& problem) {
    HANDLE h = INVALID_HANDLE_VALUE;
    // A name that the run before us has just removed, while it still holds the file open, is
    // "delete pending" and refuses every open until that handle is closed, a moment later.
    for (int attempt = 0; attempt < 50; ++attempt) {
        h = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED) break;
        ::Sleep(10);
    }
    if (h == INVALID_HANDLE_VALUE) {
        problem = "cannot create the lock file " + path + ": " +
                  SystemErrorText(ErrnoFromSystemError(::GetLastError()));
        return false;
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        problem = path + ": is not a regular file, so it cannot serve as the lock file";
        return false;
    }
    handle = static_cast<long long>(reinterpret_cast<std::intptr_t>(h));
    return true;
}

TryResult TryLock(long long handle, int& error) {
    OVERLAPPED at{};
    if (::LockFileEx(AsHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at)) {
        return TryResult::kLocked;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return TryResult::kBusy;
    error = ErrnoFromSystemError(code);
    return TryResult::kFailed;
}

bool StillNamedBy(long long handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    if (!::GetFileInformationByHandle(AsHandle(handle), &open)) return false;
    const HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = ::GetFileInformationByHandle(h, &named);
    ::CloseHandle(h);
    return ok && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

void RemoveName(const std::string& path) {
    ::DeleteFileW(WidePath(path).c_str());
}

void CloseLockFile(long long handle) {
    ::CloseHandle(AsHandle(handle));  // drops the lock
}

#else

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

#endif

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
