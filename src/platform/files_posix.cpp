// POSIX rendering of the Win32 file functions.
//
// What Windows guarantees and this file keeps:
// - a failed open returns INVALID_HANDLE_VALUE and sets the last error;
// - a directory cannot be opened as a file, and neither can anything else that is not a regular
//   file (a FIFO, a device, a socket): Windows paths name files, and an open of a FIFO would
//   wait for a writer forever. Such an open fails with ERROR_ACCESS_DENIED, as for a directory;
// - ReadFile at or past the end succeeds with 0 bytes; reads and writes are retried on EINTR and
//   on short transfers, so one call moves the whole count unless the end of the file or an error
//   comes first. A read given an offset (an OVERLAPPED) is pread(2) and leaves the position as
//   it was; one that starts at or past the end fails with ERROR_HANDLE_EOF;
// - share modes: within this process an open that conflicts with the access or sharing of a
//   handle already open on the same file fails with ERROR_SHARING_VIOLATION, and so do a delete
//   or a rename of a file held open without FILE_SHARE_DELETE. Other processes are not bound by
//   them: POSIX has no mandatory sharing.
// - a backslash in a path is a separator; it is rendered as '/'.
// A file written to a disk has its writeback started every 16 MiB by a thread of the file's
// own. The library's second thread and its wakeup event are in threads_posix.cpp.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "platform/errors.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

void FailWithErrno() {
    lastError = rpkg::os::SystemErrorFromErrno(errno);
}

std::string NativePath(LPCSTR path) {
    std::string p(path);
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    return p;
}

// One open handle: the descriptor and what the share-mode check needs.
struct PosixFile {
    int fd;
    dev_t dev;
    ino_t ino;
    DWORD access;
    DWORD share;
    PosixFile* next;
    // Whether the file lives where the kernel writes files back to a disk (not on tmpfs), and
    // the bytes written or copied into it since its writeback was last started.
    bool writesBack;
    std::atomic<std::uint64_t> unstarted{0};
    // The thread that starts the writeback, from the first request on.
    struct Writeback* writeback = nullptr;
};

// Starting a file's writeback is the kernel's work in the caller's thread (for ext4 the
// allocation of the blocks, the pages tagged and handed to the disk), a tenth of a large copy's
// time where the disk itself is fast. So a thread of the file's own starts it, while the thread
// that wrote goes on writing. It is woken once for each kStartWritebackEvery bytes; requests
// that come while it works are one request (the event is set or not).
struct Writeback {
    WakeEvent asked;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void StartWriteback(int fd) {
    // Only a hint: a failure here is the fsync's to report.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void RunWriteback(Writeback* w, int fd) {
    for (;;) {
        w->asked.Wait();
        if (w->stop.load()) return;
        StartWriteback(fd);
    }
}

std::mutex writebackStartLock;

// Asks the file's thread to start its writeback; where no thread can be had, starts it here.
void AskWriteback(PosixFile* f) {
    Writeback* w = nullptr;
    {
        std::lock_guard<std::mutex> guard(writebackStartLock);
        if (f->writeback == nullptr) {
            auto* made = new (std::nothrow) Writeback;
            if (made != nullptr && made->asked.Valid()) {
                try {
                    made->thread = std::thread(RunWriteback, made, f->fd);
                    f->writeback = made;
                    made = nullptr;
                } catch (...) {  // no thread to be had (std::system_error)
                }
            }
            delete made;
        }
        w = f->writeback;
    }
    if (w == nullptr) {
        StartWriteback(f->fd);
        return;
    }
    w->asked.Set();
}

// Before the descriptor closes: the thread ends; a request it had not made yet is dropped, as
// the hint it is.
void StopWriteback(PosixFile* f) {
    Writeback* w = nullptr;
    {
        std::lock_guard<std::mutex> guard(writebackStartLock);
        std::swap(w, f->writeback);
    }
    if (w == nullptr) return;
    w->stop.store(true);
    w->asked.Set();
    w->thread.join();
    delete w;
}

// Once this much has been written to a file, the kernel is asked to start writing it to the
// disk. A later fsync then waits only for the tail, and the disk works while the writer goes on;
// without it, a large file's whole writeback would begin at the fsync. On a file system without
// writeback (tmpfs) the request is not made.
constexpr std::uint64_t kStartWritebackEvery = std::uint64_t{16} << 20;

void Written(PosixFile* f, std::uint64_t bytes) {
    if (!f->writesBack) return;
    if (f->unstarted.fetch_add(bytes, std::memory_order_relaxed) + bytes < kStartWritebackEvery) {
        return;
    }
    f->unstarted.store(0, std::memory_order_relaxed);
    AskWriteback(f);
}

std::mutex openFilesLock;
PosixFile* openFiles = nullptr;

bool Conflicts(const PosixFile& held, DWORD access, DWORD share) {
    const bool wantsRead = (access & GENERIC_READ) != 0;
    const bool wantsWrite = (access & GENERIC_WRITE) != 0;
    const bool holdsRead = (held.access & GENERIC_READ) != 0;
    const bool holdsWrite = (held.access & GENERIC_WRITE) != 0;
    return (wantsRead && !(held.share & FILE_SHARE_READ)) ||
           (wantsWrite && !(held.share & FILE_SHARE_WRITE)) ||
           (holdsRead && !(share & FILE_SHARE_READ)) || (holdsWrite && !(share & FILE_SHARE_WRITE));
}

// True when the file at path is held open in this process without FILE_SHARE_DELETE.
bool HeldAgainstDelete(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> guard(openFilesLock);
    for (PosixFile* f = openFiles; f != nullptr; f = f->next) {
        if (f->dev == st.st_dev && f->ino == st.st_ino && !(f->share & FILE_SHARE_DELETE)) {
            return true;
        }
    }
    return false;
}

PosixFile* FromHandle(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<PosixFile*>(h);
}

HANDLE RPKG_WINAPI PosixCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                    LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD,
                                    HANDLE) {
    if (fileName == nullptr || fileName[0] == '\0') {
        lastError = fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = NativePath(fileName);
    // O_NONBLOCK keeps the open of a FIFO from waiting; it is cleared once the file is known to
    // be a regular one. O_NOCTTY keeps a terminal from becoming ours on the way.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    bool truncate = false;
    switch (creationDisposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT;
            truncate = true;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            truncate = true;
            break;
        default:
            lastError = ERROR_INVALID_PARAMETER;
            return INVALID_HANDLE_VALUE;
    }
    if (truncate && !write) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }

    std::lock_guard<std::mutex> guard(openFilesLock);
    // The sharing check comes before anything that could change the file (the truncation).
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Not even opened: opening some devices has effects of its own.
        if (!S_ISREG(st.st_mode)) {
            lastError = ERROR_ACCESS_DENIED;
            return INVALID_HANDLE_VALUE;
        }
        for (PosixFile* f = openFiles; f != nullptr; f = f->next) {
            if (f->dev == st.st_dev && f->ino == st.st_ino &&
                Conflicts(*f, desiredAccess, shareMode)) {
                lastError = ERROR_SHARING_VIOLATION;
                return INVALID_HANDLE_VALUE;
            }
        }
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    // What the path named may have changed since the stat above.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        lastError = ERROR_ACCESS_DENIED;
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        FailWithErrno();
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        FailWithErrno();
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    struct statfs fs {};
    const bool writesBack = write && ::fstatfs(fd, &fs) == 0 && fs.f_type != TMPFS_MAGIC;
    auto* file = new (std::nothrow)
        PosixFile{fd, st.st_dev, st.st_ino, desiredAccess, shareMode, openFiles, writesBack, {0}};
    if (file == nullptr) {
        ::close(fd);
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return INVALID_HANDLE_VALUE;
    }
    openFiles = file;
    lastError = ERROR_SUCCESS;
    return file;
}

BOOL RPKG_WINAPI PosixReadFile(HANDLE h, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                               LPOVERLAPPED overlapped) {
    if (bytesRead != nullptr) *bytesRead = 0;
    PosixFile* f = FromHandle(h);
    if (f == nullptr || (bytesToRead != 0 && buffer == nullptr)) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // A read at an offset is pread(2): one call, and the descriptor's position stays.
    const bool at = overlapped != nullptr;
    const auto offset =
        at ? (static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset : 0;
    if (at && offset > static_cast<std::uint64_t>(INT64_MAX)) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    DWORD done = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (done < bytesToRead) {
        const ssize_t n =
            at ? ::pread(f->fd, p + done, bytesToRead - done, static_cast<off_t>(offset + done))
               : ::read(f->fd, p + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWithErrno();
            if (bytesRead != nullptr) *bytesRead = done;
            return FALSE;
        }
        if (n == 0) break;  // end of file: Windows reports success with what was there
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    // Except for a read at an offset that starts at or past the end, which a synchronous
    // handle on Windows fails.
    if (at && done == 0 && bytesToRead != 0) {
        lastError = ERROR_HANDLE_EOF;
        return FALSE;
    }
    return TRUE;
}

BOOL RPKG_WINAPI PosixWriteFile(HANDLE h, const void* buffer, DWORD bytesToWrite,
                                DWORD* bytesWritten, LPOVERLAPPED) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    PosixFile* f = FromHandle(h);
    if (f == nullptr || (bytesToWrite != 0 && buffer == nullptr)) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    DWORD done = 0;
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (done < bytesToWrite) {
        const ssize_t n = ::write(f->fd, p + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWithErrno();
            if (bytesWritten != nullptr) *bytesWritten = done;
            return FALSE;
        }
        if (n == 0) {
            lastError = ERROR_DISK_FULL;
            if (bytesWritten != nullptr) *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    Written(f, done);
    return TRUE;
}

DWORD RPKG_WINAPI PosixGetFileSize(HANDLE h, DWORD* high) {
    PosixFile* f = FromHandle(h);
    struct stat st {};
    if (f == nullptr || ::fstat(f->fd, &st) != 0) {
        lastError = ERROR_INVALID_HANDLE;
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
    lastError = ERROR_SUCCESS;
    return static_cast<DWORD>(size);
}

bool Seek(PosixFile* f, std::int64_t distance, DWORD method, std::int64_t& position) {
    int whence;
    switch (method) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            lastError = ERROR_INVALID_PARAMETER;
            return false;
    }
    const off_t result = ::lseek(f->fd, static_cast<off_t>(distance), whence);
    if (result < 0) {
        lastError = ERROR_INVALID_PARAMETER;  // a negative position, as Windows reports it
        return false;
    }
    position = result;
    lastError = ERROR_SUCCESS;
    return true;
}

DWORD RPKG_WINAPI PosixSetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
    PosixFile* f = FromHandle(h);
    if (f == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value; with one the two halves form a
    // signed 64-bit distance.
    std::int64_t d = distance;
    if (distanceHigh != nullptr) {
        d = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
            static_cast<DWORD>(distance));
    }
    std::int64_t position = 0;
    if (!Seek(f, d, method, position)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position >> 32);
    return static_cast<DWORD>(position);
}

BOOL RPKG_WINAPI PosixSetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPos,
                                       DWORD method) {
    PosixFile* f = FromHandle(h);
    if (f == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    std::int64_t position = 0;
    if (!Seek(f, distance.QuadPart, method, position)) return FALSE;
    if (newPos != nullptr) newPos->QuadPart = position;
    return TRUE;
}

BOOL RPKG_WINAPI PosixSetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    if (fileName == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const std::string path = NativePath(fileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        FailWithErrno();
        return FALSE;
    }
    // The read-only attribute is rendered as the absence of the owner's write permission;
    // hidden and system have no counterpart.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) {
        FailWithErrno();
        return FALSE;
    }
    lastError = ERROR_SUCCESS;
    return TRUE;
}

BOOL RPKG_WINAPI PosixCloseHandle(HANDLE h) {
    PosixFile* f = FromHandle(h);
    if (f == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(openFilesLock);
        for (PosixFile** link = &openFiles; *link != nullptr; link = &(*link)->next) {
            if (*link == f) {
                *link = f->next;
                break;
            }
        }
    }
    StopWriteback(f);
    const int rc = ::close(f->fd);
    delete f;
    if (rc != 0 && errno != EINTR) {
        FailWithErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL RPKG_WINAPI PosixFlushFileBuffers(HANDLE h) {
    PosixFile* f = FromHandle(h);
    if (f == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (::fsync(f->fd) != 0) {
        FailWithErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL RPKG_WINAPI PosixDeleteFileA(LPCSTR fileName) {
    if (fileName == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const std::string path = NativePath(fileName);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if (HeldAgainstDelete(path)) {
        lastError = ERROR_SHARING_VIOLATION;
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        FailWithErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL RPKG_WINAPI PosixRemoveDirectoryA(LPCSTR pathName) {
    if (pathName == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (::rmdir(NativePath(pathName).c_str()) != 0) {
        FailWithErrno();
        return FALSE;
    }
    return TRUE;
}

bool SyncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

BOOL RPKG_WINAPI PosixMoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
    if (existing == nullptr || target == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const std::string from = NativePath(existing);
    const std::string to = NativePath(target);
    if (HeldAgainstDelete(from) || ((flags & MOVEFILE_REPLACE_EXISTING) && HeldAgainstDelete(to))) {
        lastError = ERROR_SHARING_VIOLATION;
        return FALSE;
    }
    struct stat st {};
    if ((flags & MOVEFILE_REPLACE_EXISTING) && ::stat(to.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    // rename(2) is atomic and never copies: across file systems it fails with EXDEV, which is
    // what a move without MOVEFILE_COPY_ALLOWED does too.
    const int rc =
        (flags & MOVEFILE_REPLACE_EXISTING)
            ? ::rename(from.c_str(), to.c_str())
            : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        FailWithErrno();
        if (errno == EEXIST) lastError = ERROR_ALREADY_EXISTS;
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) SyncDirectoryOf(to);
    return TRUE;
}

BOOL RPKG_WINAPI PosixCopyFileRange(HANDLE from, std::uint64_t fromOffset, HANDLE to,
                                    std::uint64_t toOffset, std::uint64_t length,
                                    std::uint64_t* copied) {
    std::uint64_t done = 0;
    if (copied != nullptr) *copied = 0;
    PosixFile* in = FromHandle(from);
    PosixFile* out = FromHandle(to);
    if (in == nullptr || out == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    loff_t inOffset = static_cast<loff_t>(fromOffset);
    loff_t outOffset = static_cast<loff_t>(toOffset);
    while (done < length) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
        const ssize_t n = ::copy_file_range(in->fd, &inOffset, out->fd, &outOffset, piece, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            const bool unsupported =
                errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
            if (unsupported && done == 0) {
                lastError = ERROR_NOT_SUPPORTED;
            } else {
                FailWithErrno();
            }
            if (copied != nullptr) *copied = done;
            return FALSE;
        }
        if (n == 0) break;  // the source ended
        done += static_cast<std::uint64_t>(n);
    }
    Written(out, done);
    if (copied != nullptr) *copied = done;
    lastError = ERROR_SUCCESS;
    return TRUE;
}

}  // namespace

// In threads_posix.cpp: the library's second thread.
WorkerThread* PosixStartThread(void (*run)(void*), void* context);

const SystemCalls& NativeSystemCalls() {
    static const SystemCalls calls{
        PosixCreateFileA,      PosixReadFile,         PosixWriteFile,          PosixGetFileSize,
        PosixSetFilePointer,   PosixSetFilePointerEx, PosixSetFileAttributesA, PosixCloseHandle,
        PosixFlushFileBuffers, PosixDeleteFileA,      PosixRemoveDirectoryA,   PosixMoveFileExA,
        PosixCopyFileRange,    PosixStartThread,
    };
    return calls;
}

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD error) {
    lastError = error;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
        FailWithErrno();
        return 0;
    }
    const std::size_t n = std::strlen(cwd);
    DWORD result;
    if (buffer == nullptr || n + 1 > bufferLength) {
        result = static_cast<DWORD>(n + 1);  // the size needed, terminator included
    } else {
        std::memcpy(buffer, cwd, n + 1);
        result = static_cast<DWORD>(n);
    }
    std::free(cwd);
    return result;
}

void GetSystemTime(SYSTEMTIME* out) {
    if (out == nullptr) return;
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm utc {};
    ::gmtime_r(&ts.tv_sec, &utc);
    out->wYear = static_cast<WORD>(utc.tm_year + 1900);
    out->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    out->wDay = static_cast<WORD>(utc.tm_mday);
    out->wHour = static_cast<WORD>(utc.tm_hour);
    out->wMinute = static_cast<WORD>(utc.tm_min);
    out->wSecond = static_cast<WORD>(utc.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

bool SameFile(LPCSTR first, LPCSTR second) {
    if (first == nullptr || second == nullptr) return false;
    struct stat a {
    }, b{};
    if (::stat(NativePath(first).c_str(), &a) != 0) return false;
    if (::stat(NativePath(second).c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ListDirectory(LPCSTR path, std::vector<std::string>& names) {
    names.clear();
    if (path == nullptr) return false;
    DIR* dir = ::opendir(NativePath(path).c_str());
    if (dir == nullptr) return false;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

}  // namespace rpkgpatch::platform
