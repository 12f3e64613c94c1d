// The lock file on POSIX: flock(2) on a descriptor of it. The lock belongs to the open file
// description, so it is neither shared with nor dropped by other descriptors of the process,
// and two opens in one process exclude each other as two processes do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/locks.h"

namespace rpkg::os {

LockFileOpen OpenLockFile(const std::string& path, LockFile& file, int& error) {
    int fd;
    do {
        fd = ::open(path.c_str(),
                    O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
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

void CloseLockFile(LockFile file) {
    ::close(static_cast<int>(file));
}

}  // namespace rpkg::os
