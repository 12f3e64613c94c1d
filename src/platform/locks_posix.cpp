// The lock file on POSIX: flock(2) on a descriptor of it for the package's lock, and fcntl's
// open-file-description locks (F_OFD_SETLK) for a run's temporary names, which network file
// systems pass on to the server. Both belong to the open file description, so they are neither
// shared with nor dropped by other descriptors of the process, and two opens in one process
// exclude each other as two processes do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/locks.h"

namespace rpkg::os {

namespace {

// Opens a lock file for reading (never a link, never blocking on a FIFO) and makes sure it is a
// regular file.
LockFileOpen OpenRegular(const std::string& path, int flags, LockFile& file, int& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | flags,
                    0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return LockFileOpen::kCannotCreate;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return LockFileOpen::kCannotExamine;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return LockFileOpen::kNotRegular;
    }
    file = fd;
    return LockFileOpen::kOpened;
}

}  // namespace

LockFileOpen OpenLockFile(const std::string& path, LockFile& file, int& error) {
    return OpenRegular(path, O_CREAT, file, error);
}

LockTry TryLockExclusive(LockFile file, int& error) {
    int rc;
    do {
        rc = ::flock(static_cast<int>(file), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return LockTry::kLocked;
    if (errno == EWOULDBLOCK) return LockTry::kBusy;
    error = errno;
    return LockTry::kFailed;
}

bool StillNamedBy(LockFile file, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(static_cast<int>(file), &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

namespace {

// The whole file, exclusive (the run that made it) or shared (a run looking whether it is gone).
LockTry LockRun(int fd, bool exclusive, int& error) {
    int rc;
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long the file grows
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return LockTry::kLocked;
    if (errno == EAGAIN || errno == EACCES) return LockTry::kBusy;
#else
    do {
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return LockTry::kLocked;
    if (errno == EWOULDBLOCK) return LockTry::kBusy;
#endif
    error = errno;
    return LockTry::kFailed;
}

}  // namespace

LockTry CreateRunLock(const std::string& path, const std::string& mark, LockFile& file,
                      int& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                    0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return LockTry::kFailed;
    }
    LockTry taken = LockRun(fd, true, error);
    std::size_t done = 0;
    while (taken == LockTry::kLocked && done < mark.size()) {
        const ssize_t n = ::write(fd, mark.data() + done, mark.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            taken = LockTry::kFailed;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (taken != LockTry::kLocked) {
        ::unlink(path.c_str());
        ::close(fd);
        return taken;
    }
    file = fd;
    return LockTry::kLocked;
}

LockFileOpen OpenRunLock(const std::string& path, LockFile& file, int& error) {
    return OpenRegular(path, 0, file, error);
}

LockTry TryLockRunShared(LockFile file, int& error) {
    return LockRun(static_cast<int>(file), false, error);
}

bool ReadLockFile(LockFile file, std::size_t limit, std::string& bytes) {
    bytes.assign(limit, '\0');
    std::size_t done = 0;
    while (done < limit) {
        const ssize_t n =
            ::pread(static_cast<int>(file), &bytes[done], limit - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

void CloseLockFile(LockFile file) {
    ::close(static_cast<int>(file));
}

}  // namespace rpkg::os
