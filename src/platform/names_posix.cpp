// Names on POSIX: the path is the system's own; links are followed only where a call says so;
// files are told apart by device and inode.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/names.h"

namespace rpkg::os {
namespace {

// Sockets, pipes and devices all end as kOther. kLink can only come out of a mode that lstat
// filled in, because stat reports the file at the end of the link.
FileKind KindFromMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::kRegular;
    if (S_ISDIR(mode)) return FileKind::kFolder;
    if (S_ISLNK(mode)) return FileKind::kLink;
    return FileKind::kOther;
}

}  // namespace

FileKind KindOfName(const std::string& path, int& error) {
    struct stat st {};
    // lstat examines the name itself, so a link whose target is gone is still kLink here, while
    // KindOfTarget answers kMissing with ENOENT for it. On success `error` is left as the caller
    // had it.
    if (::lstat(path.c_str(), &st) != 0) {
        error = errno;
        return FileKind::kMissing;
    }
    return KindFromMode(st.st_mode);
}

FileKind KindOfTarget(const std::string& path, int& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return FileKind::kMissing;
    }
    return KindFromMode(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // An inode number is unique only within its device, so both must agree. A path that cannot be
    // examined makes the answer false, even when both arguments are the same missing path.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsAnotherNameOf(const std::string& path, const std::string& name) {
    struct stat p {
    }, n{};
    // Only `path` is followed. A hard link shares the inode and counts; a symbolic link called
    // `name` has an inode of its own and does not.
    return ::stat(path.c_str(), &p) == 0 && ::lstat(name.c_str(), &n) == 0 &&
           p.st_dev == n.st_dev && p.st_ino == n.st_ino;
}

bool ResolvePath(const std::string& path, std::string& resolved, int& error) {
    // Given a null buffer, realpath allocates one of the right size, which has to be freed here
    // once copied. It fails when a part of the path does not exist.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        error = errno;
        return false;
    }
    resolved = real;
    std::free(real);
    return true;
}

std::size_t LastSeparator(const std::string& path) {
    return path.rfind('/');
}

bool BackslashSeparatesFolders() {
    return false;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    // "a/b" gives "a", "/b" gives "/" rather than an empty string, and "b" gives ".".
    return slash == std::string::npos ? "."
           : slash == 0               ? path.substr(0, 1)
                                      : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
    return path.substr(LastSeparator(path) + 1);  // npos + 1: the whole path
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    // EINVAL and ENOTSUP mean that this file system does not sync folders, which counts as done.
    // errno is looked at only when fsync failed, so a stale value cannot matter.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    // close may change errno, and the caller reads the reason for a false result from there, so it
    // is kept across the call.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool RemoveName(const std::string& path, int& error) {
    if (::unlink(path.c_str()) == 0) return true;
    error = errno;
    return false;
}

bool RemoveFolder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool RemoveTree(const std::string& path, int& error) {
    struct stat st {};
    // With lstat a link to a folder is not S_ISDIR and goes to RemoveName below. With stat the
    // recursion would empty the folder it leads to.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) return RemoveName(path, error);
    std::vector<std::string> names;
    // The list is complete and the folder closed again before anything is removed, so the
    // deletions do not disturb the reading and a deep tree does not hold a descriptor for each
    // level.
    if (!ListFolder(path, names, error)) return false;
    for (const std::string& name : names) {
        if (!RemoveTree(JoinPath(path, name), error)) return false;
    }
    // rmdir takes only an empty folder, hence the children first. A file that someone adds in the
    // meantime makes it fail, and the folder stays.
    if (::rmdir(path.c_str()) == 0) return true;
    error = errno;
    return false;
}

bool RenameOver(const std::string& from, const std::string& to, int& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno;
    return false;
}

bool IdentityOf(const std::string& path, FileIdentity& identity, int& error) {
    struct statx st {};
    // statx is used because plain stat has no creation time. The mask that comes back tells which
    // of the requested fields the file system really filled in.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
                &st) != 0) {
        error = errno;
        return false;
    }
    // The major number fills the upper 32 bits and the minor the lower, so device 8:1 becomes
    // 0x800000001 and two devices never share a value.
    identity.volume = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    identity.index = st.stx_ino;
    // Seconds and nanoseconds in one count: 2 s and 5 ns become 2000000005. Without the mask bit
    // the field means nothing, so 0 stands for unknown.
    identity.made =
        (st.stx_mask & STATX_BTIME) != 0
            ? static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec
            : 0;
    identity.folder = S_ISDIR(st.stx_mode);
    return true;
}

namespace {

// The errors of renameat2 on a file system (or a kernel) that does not know the flag asked.
bool RenameFlagUnknown(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

bool RenameNoReplaceNow(const std::string& from, const std::string& to, int& error) {
    // renameat2 does it in one step; where the file system does not know RENAME_NOREPLACE,
    // link(2) is just as exclusive, and the old name is removed afterwards.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only an unknown flag leads on to the link. Any other error, above all EEXIST, is the final
    // answer and goes to the caller as it is.
    if (!RenameFlagUnknown(errno)) {
        error = errno;
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        // A folder takes no second name, nor does a file where the file system has no links.
        error = LinkImpossible(errno) ? ENOTSUP : errno;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool ExchangeNames(const std::string& from, const std::string& to, int& error) {
    // Both names must exist for an exchange; a missing one gives ENOENT, which is passed on,
    // unlike the unknown flag that becomes ENOTSUP.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    error = RenameFlagUnknown(errno) ? ENOTSUP : errno;
    return false;
}

int WhyNotReplaceable(const std::string& path) {
    // A rename over a file asks nothing of the file itself, only of its folder.
    return ::access(FolderOf(path).c_str(), W_OK | X_OK) != 0 && errno == EACCES ? EACCES : 0;
}

bool HardLink(const std::string& from, const std::string& to, int& error) {
    // Without AT_SYMLINK_FOLLOW, Linux would make the second name for the symbolic link itself and
    // not for the file it leads to.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    error = errno;
    return false;
}

// EEXIST, ENOENT and EACCES are not in the list, so they stay real failures.
bool LinkImpossible(int error) {
    return error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP ||
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
           error == EOPNOTSUPP ||
#endif
           error == ENOSYS;
}

bool CreateUniqueFile(const std::string& prefix, std::string& path, int& error) {
    std::string name = prefix + "XXXXXX";
    // mkostemp writes the chosen letters over the six X's, so it needs a string it may change. It
    // creates the file exclusively, which is why no other process can be given the same name.
    const int fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    ::close(fd);
    path = name;
    return true;
}

bool CreateUniqueFolder(const std::string& prefix, std::string& path, int& error) {
    std::string name = prefix + "XXXXXX";
    if (::mkdtemp(&name[0]) == nullptr) {
        error = errno;
        return false;
    }
    path = name;
    return true;
}

std::string TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise names would be built relative to the current
    // folder.
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& error) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = errno;
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    ::closedir(dir);
    // Names are added to whatever the vector already held and the whole of it is sorted, so
    // callers pass an empty one. The order is by bytes: "B" comes before "a".
    std::sort(names.begin(), names.end());
    return true;
}

bool SizeOfFile(const std::string& path, std::uint64_t& size, int& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool VolumeSpace(const std::string& folder, std::uint64_t& available, bool& readOnly) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize: 1000
    // blocks of 4096 are 4096000 bytes. The cast comes first so that the product is computed in 64
    // bits.
    available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    readOnly = (fs.f_flag & ST_RDONLY) != 0;
    return true;
}

bool CreateFolder(const std::string& path, unsigned mode, int& error) {
    // The umask still takes bits away: 0777 under a umask of 022 makes a folder with 0755. SetMode
    // is not subject to it.
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    error = errno;
    return false;
}

bool FolderAcceptsFiles(const std::string& folder, int& error) {
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
    error = errno;
    return false;
}

bool ModeOf(const std::string& path, unsigned& mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // The mask drops the file type and keeps the set-id and sticky bits along with the
    // permissions: 0100755 becomes 0755.
    mode = static_cast<unsigned>(st.st_mode & 07777);
    return true;
}

bool SetMode(const std::string& path, unsigned mode, int& error) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    error = errno;
    return false;
}

bool InUseByAnotherProgram(const std::string&) {
    return false;
}

// ---- programs ----

std::string ProgramPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink puts no terminator after the path, so the string is built from the returned length.
    return std::string(path, static_cast<std::size_t>(n));
}

std::string RunningProgramImage() {
    // The system resolves this path for whichever process opens it, so this process must open it
    // itself; a child handed the string would read its own program.
    return "/proc/self/exe";
}

std::string ProgramFileName(const std::string& name) {
    return name;
}

bool IsProgramFile(const std::string& path) {
    struct stat st {};
    // One execute bit of the three is enough: 0744 passes, 0644 does not.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

std::string CommandInCurrentFolder(const std::string& name) {
    return "./" + name;
}

}  // namespace rpkg::os
