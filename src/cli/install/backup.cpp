#include "install/backup.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "install/interrupt.h"
#include "install/paths.h"
#include "platform/system.h"

namespace rpkg::cli {

#ifdef _WIN32

// Windows: the backup is a hard link (CreateHardLinkW) where the volume has them, a copy by
// CopyFileExW otherwise; the copy reaches the disk (FlushFileBuffers) before MoveFileExW gives it
// its name, which it never takes from an existing file. The file's security comes from its
// folder, as for any new file there, so there is no owner or mode to carry over.

namespace {

std::wstring WidePath(const std::string& path) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                            DWORD, HANDLE, HANDLE, LPVOID) {
    // A console event: CopyFileExW stops and removes the partial copy itself.
    return Interrupted() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

bool FlushToDisk(const std::string& path, int& error) {
    const HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = ErrnoFromSystemError(::GetLastError());
        return false;
    }
    const BOOL ok = ::FlushFileBuffers(h);
    if (!ok) error = ErrnoFromSystemError(::GetLastError());
    ::CloseHandle(h);
    return ok != 0;
}

}  // namespace

bool CopyIntoPlace(const std::string& from, const std::string& to, std::string& problem,
                   InterruptCleanup* cleanup) {
    int error = 0;
    switch (KindOfTarget(from, error)) {
        case FileKind::kRegular:
            break;
        case FileKind::kMissing:
            problem = from + ": cannot open it: " + SystemErrorText(error);
            return false;
        default:
            problem = from + ": is not a regular file";
            return false;
    }
    std::string temp;
    {
        SignalsHeld held;  // the name and its registration come together
        if (!CreateUniqueFile(BackupTempPrefix(to), temp, error)) {
            problem = "cannot create a temporary file " + BackupTempPrefix(to) +
                      "...: " + SystemErrorText(error);
            return false;
        }
        if (cleanup != nullptr) cleanup->AddFile(temp);
    }
    auto abandon = [&] {
        int ignored = 0;
        RemoveName(temp, ignored);
        if (cleanup != nullptr) cleanup->Keep(temp);
    };
    BOOL cancel = FALSE;
    if (!::CopyFileExW(WidePath(from).c_str(), WidePath(temp).c_str(), CopyProgress, nullptr,
                       &cancel, 0)) {
        const DWORD code = ::GetLastError();
        abandon();
        ExitIfInterrupted();
        problem = "cannot copy " + from + " to " + temp + ": " +
                  SystemErrorText(ErrnoFromSystemError(code));
        return false;
    }
    if (!FlushToDisk(temp, error)) {
        abandon();
        problem = "cannot write " + temp + " to the disk: " + SystemErrorText(error);
        return false;
    }
    {
        SignalsHeld held;  // the name changes and the registration goes together
        if (!::MoveFileExW(WidePath(temp).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
            error = ErrnoFromSystemError(::GetLastError());
            abandon();
            problem = error == EEXIST
                          ? to + ": exists already; a backup is never replaced"
                          : "cannot name the copy " + to + ": " + SystemErrorText(error);
            return false;
        }
        if (cleanup != nullptr) cleanup->Keep(temp);
    }
    return true;
}

bool MakeBackup(const std::string& package, const std::string& backup, BackupMethod& method,
                std::string& problem, InterruptCleanup* cleanup) {
    int error = 0;
    switch (KindOfTarget(package, error)) {
        case FileKind::kRegular:
            break;
        case FileKind::kMissing:
            problem = package + ": cannot examine it: " + SystemErrorText(error);
            return false;
        default:
            problem = package + ": is not a regular file";
            return false;
    }
    if (HardLink(package, backup, error)) {
        method = BackupMethod::kLink;
        return true;
    }
    if (error == EEXIST) {
        problem = backup + ": exists already; a backup is never replaced";
        return false;
    }
    if (!LinkImpossible(error)) {
        problem = "cannot make the backup " + backup + ": " + SystemErrorText(error);
        return false;
    }
    method = BackupMethod::kCopy;
    return CopyIntoPlace(package, backup, problem, cleanup);
}

bool BackupIsThePackage(const std::string& package, const std::string& backup) {
    return SameFile(package, backup);
}

bool CopyOwnerAndMode(const std::string&, const std::string&, std::string&) {
    return true;
}

#else
namespace {

// ---- the system-specific part ----

// Opens a file for reading only when it is a regular file; O_NONBLOCK keeps a FIFO from
// blocking the open. The flag does nothing to a regular file, so it is left on.
int OpenRegularFile(const std::string& path, int flags, struct stat& st, std::string& problem) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        problem = path + ": cannot open it: " + SystemErrorText(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        problem = path + ": cannot examine it: " + SystemErrorText(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = path + ": is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes the file durable under its name: the folder's entry as well as the bytes.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A second name for the file `from` names (a link followed), never replacing anything.
bool LinkExclusive(const std::string& from, const std::string& to, int& error) {
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    error = errno;
    return false;
}

// Gives `to` its final name unless that name exists. renameat2 does it in one step; where the
// file system does not know RENAME_NOREPLACE, link(2) is just as exclusive, and the temporary
// name is removed afterwards.
bool RenameNoReplace(const std::string& from, const std::string& to, int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        error = errno;
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// Copies `size` bytes from the start of `in` to `out`: in the kernel where it can (which may
// share blocks instead of writing them), with read and write otherwise. False with errno's
// value in `error`, or with `error` 0 when the source ended early.
bool CopyBytes(int in, int out, std::uint64_t size, int& error) {
    std::uint64_t done = 0;
    bool inKernel = true;
    std::vector<char> buffer;
    while (done < size) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t n;
        if (inKernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, piece, 0);
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                inKernel = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(1u << 20);
            n = ::read(in, buffer.data(), std::min(piece, buffer.size()));
            for (ssize_t put = 0; n > 0 && put < n;) {
                const ssize_t w =
                    ::write(out, buffer.data() + put, static_cast<std::size_t>(n - put));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    error = w < 0 ? errno : ENOSPC;
                    return false;
                }
                put += w;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = 0;
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The owner and group of `from` given to the open file `fd`, then its mode (a chown clears the
// set-user-ID and set-group-ID bits, so the mode comes second). With `ownerRequired`, a chown
// the system refuses is an error unless the owner already matches.
bool ApplyOwnerAndMode(const struct stat& from, int fd, const struct stat& to, bool ownerRequired,
                       const std::string& name, std::string& problem) {
    if ((from.st_uid != to.st_uid || from.st_gid != to.st_gid) &&
        ::fchown(fd, from.st_uid, from.st_gid) != 0 && ownerRequired && from.st_uid != to.st_uid) {
        problem = "cannot give " + name + " the owner of the package (user " +
                  std::to_string(from.st_uid) + "): " + SystemErrorText(errno) +
                  "; the package would change hands";
        return false;
    }
    if (::fchmod(fd, from.st_mode & 07777) != 0) {
        problem = "cannot give " + name + " the mode of the package: " + SystemErrorText(errno);
        return false;
    }
    return true;
}

// ---- the copy ----

struct TempFile {
    std::string path;
    int fd = -1;
    InterruptCleanup* cleanup = nullptr;

    bool Create(const std::string& prefix, std::string& problem) {
        std::string name = prefix + "XXXXXX";
        SignalsHeld held;  // the file and its registration come together
        fd = ::mkostemp(&name[0], O_CLOEXEC);
        if (fd < 0) {
            problem = "cannot create a temporary file " + prefix + "...: " + SystemErrorText(errno);
            return false;
        }
        path = name;
        if (cleanup != nullptr) cleanup->AddFile(path);
        return true;
    }
    // Closes the file and reports what the close says (a write may only fail there).
    bool Close(std::string& problem) {
        const int rc = ::close(fd);
        fd = -1;
        if (rc != 0 && errno != EINTR) {
            problem = "cannot write " + path + ": " + SystemErrorText(errno);
            return false;
        }
        return true;
    }
    void Named() {  // the file has its final name; the temporary one is gone
        if (cleanup != nullptr) cleanup->Keep(path);
        path.clear();
    }
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (path.empty()) return;
        ::unlink(path.c_str());
        if (cleanup != nullptr) cleanup->Keep(path);
    }
};

}  // namespace

bool CopyIntoPlace(const std::string& from, const std::string& to, std::string& problem,
                   InterruptCleanup* cleanup) {
    struct stat source {};
    const int in = OpenRegularFile(from, O_RDONLY, source, problem);
    if (in < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};

    TempFile temp;
    temp.cleanup = cleanup;
    if (!temp.Create(BackupTempPrefix(to), problem)) return false;
    struct stat made {};
    if (::fstat(temp.fd, &made) != 0) {
        problem = "cannot examine " + temp.path + ": " + SystemErrorText(errno);
        return false;
    }
    int error = 0;
    if (!CopyBytes(in, temp.fd, static_cast<std::uint64_t>(source.st_size), error)) {
        problem = error == 0
                      ? from + ": became shorter while it was copied to " + temp.path
                      : "cannot copy " + from + " to " + temp.path + ": " + SystemErrorText(error);
        return false;
    }
    if (!ApplyOwnerAndMode(source, temp.fd, made, false, temp.path, problem)) return false;
    if (::fsync(temp.fd) != 0) {
        problem = "cannot write " + temp.path + " to the disk: " + SystemErrorText(errno);
        return false;
    }
    if (!temp.Close(problem)) return false;
    {
        SignalsHeld held;  // the name changes and the registration goes together
        if (!RenameNoReplace(temp.path, to, error)) {
            problem = error == EEXIST
                          ? to + ": exists already; a backup is never replaced"
                          : "cannot name the copy " + to + ": " + SystemErrorText(error);
            return false;
        }
        temp.Named();
    }
    SyncFolderOf(to);
    return true;
}

bool MakeBackup(const std::string& package, const std::string& backup, BackupMethod& method,
                std::string& problem, InterruptCleanup* cleanup) {
    struct stat st {};
    if (::stat(package.c_str(), &st) != 0) {
        problem = package + ": cannot examine it: " + SystemErrorText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = package + ": is not a regular file";
        return false;
    }
    int error = 0;
    if (LinkExclusive(package, backup, error)) {
        method = BackupMethod::kLink;
        SyncFolderOf(backup);
        return true;
    }
    if (error == EEXIST) {
        problem = backup + ": exists already; a backup is never replaced";
        return false;
    }
    if (!LinkImpossible(error)) {
        problem = "cannot make the backup " + backup + ": " + SystemErrorText(error);
        return false;
    }
    method = BackupMethod::kCopy;
    return CopyIntoPlace(package, backup, problem, cleanup);
}

bool BackupIsThePackage(const std::string& package, const std::string& backup) {
    struct stat p {
    }, b{};
    return ::stat(package.c_str(), &p) == 0 && ::lstat(backup.c_str(), &b) == 0 &&
           p.st_dev == b.st_dev && p.st_ino == b.st_ino;
}

bool CopyOwnerAndMode(const std::string& fromPackage, const std::string& toTemp,
                      std::string& problem) {
    struct stat from {};
    if (::stat(fromPackage.c_str(), &from) != 0) {
        problem = fromPackage + ": cannot examine it: " + SystemErrorText(errno);
        return false;
    }
    struct stat to {};
    const int fd = OpenRegularFile(toTemp, O_RDONLY | O_NOFOLLOW, to, problem);
    if (fd < 0) return false;
    const bool ok = ApplyOwnerAndMode(from, fd, to, true, toTemp, problem);
    ::close(fd);
    return ok;
}

#endif

}  // namespace rpkg::cli
