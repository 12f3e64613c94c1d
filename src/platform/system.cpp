/*
 * Wraps the file, folder, terminal and program-path calls of Windows and POSIX behind one set of
 * functions, with one half compiled per system and only FolderOf and LinkImpossible common to
 * both. Paths go in and out as byte strings; the Windows half takes them as UTF-8 and converts at
 * each call. Where a function has an error parameter, it is an errno value written on failure and
 * left alone on success, and Windows codes are first mapped to errno, so callers compare the same
 * constants on both systems. Little state outlives a call: the Windows random generator and the
 * modes set on the standard streams.
 */
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace rpkg::cli {

// Works on the text alone and never asks the system: "a/b/c" gives "a/b", "/etc" gives "/", and a
// bare "name" gives ".". A trailing slash counts as the last separator, so "a/b/" gives "a/b".
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
    // "C:\name": the drive's root folder, not the drive's current one.
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    // "C:name" is relative to the drive's current folder, so its folder is "C:" and not ".".
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? "."
           : slash == 0               ? path.substr(0, 1)
                                      : path.substr(0, slash);
}

#ifdef _WIN32

// ---- Windows ----

namespace {

// The first call only measures, the second fills a string of exactly that size. Lengths are passed
// explicitly, so no terminator is counted in n. Empty text returns early because the conversion
// treats a length of 0 as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// Takes a length because callers pass buffers with more room than text; the same measure-then-fill
// steps as Wide.
std::string Narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &narrow[0], n, nullptr,
                          nullptr);
    return narrow;
}

// Must run directly after the failing call, since any later system call, CloseHandle included, may
// replace the thread's last error.
int LastErrno() {
    return ErrnoFromSystemError(::GetLastError());
}

std::string RandomLetters() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once per process and then continued, so retries after a name clash get new letters.
    // Clock and process number are mixed in so that two runs differ even if random_device repeats
    // itself.
    static std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(::GetCurrentProcessId())};
    std::string letters(6, 'x');
    // sizeof counts the terminating zero of the literal, hence the minus one: indexes run from 0
    // to 61.
    for (char& c : letters) c = kChars[random() % (sizeof kChars - 1)];
    return letters;
}

FileKind KindFromAttributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kOther;
    return FileKind::kRegular;
}

// Access 0 asks for metadata only, and sharing everything avoids clashes with programs that hold
// the file. FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all. Without
// FILE_FLAG_OPEN_REPARSE_POINT the open follows links to their target, which KindOfTarget,
// SameFile and ResolvePath rely on. The caller closes the handle.
HANDLE OpenForQuery(const std::string& path) {
    return ::CreateFileW(Wide(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// Folds many system codes into the few errno values that callers tell apart. EEXIST makes the
// CreateUnique functions try again, and EXDEV, EMLINK and ENOTSUP are among those LinkImpossible
// accepts, so moving a code to another group changes behaviour there. A code not listed becomes
// EIO.
int ErrnoFromSystemError(unsigned long code) {
    switch (code) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        case ERROR_TOO_MANY_LINKS:
            return EMLINK;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

// Looks at the name itself without following it. kMissing stands for any failure, a denied access
// too, and error tells which.
FileKind KindOfName(const std::string& path, int& error) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
        error = LastErrno();
        return FileKind::kMissing;
    }
    // Tested before the folder bit, because a link to a folder carries both attributes. Any
    // reparse point counts as a link, junctions included.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::kLink;
    return KindFromAttributes(data.dwFileAttributes);
}

// Opens a handle only for links; other kinds are already settled by the attributes. A link whose
// target is gone fails to open and yields kMissing.
FileKind KindOfTarget(const std::string& path, int& error) {
    const FileKind named = KindOfName(path, error);
    if (named != FileKind::kLink) return named;
    const HANDLE h = OpenForQuery(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return FileKind::kMissing;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) {
        error = LastErrno();
        return FileKind::kMissing;
    }
    return KindFromAttributes(info.dwFileAttributes);
}

// Two names are the same file when volume serial number and both halves of the file index agree,
// so hard links and links to one target compare equal. If either cannot be opened or queried the
// answer is false.
bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const HANDLE h = OpenForQuery(*paths[i]);
        if (h == INVALID_HANDLE_VALUE) return false;
        const BOOL ok = ::GetFileInformationByHandle(h, &info[i]);
        ::CloseHandle(h);
        if (!ok) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool ResolvePath(const std::string& path, std::string& resolved, int& error) {
    const HANDLE h = OpenForQuery(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return false;
    }
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, &buffer[0], static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED);
    // On success n is the length without the terminator; if the buffer is too small it is the size
    // needed. A path of 300 characters therefore does not fit the first 260, and the second call
    // gets the room it asked for.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h, &buffer[0], static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED);
    }
    // Saved before CloseHandle, which could overwrite it.
    const DWORD lastError = ::GetLastError();
    ::CloseHandle(h);
    if (n == 0 || n >= buffer.size()) {
        error = ErrnoFromSystemError(lastError);
        return false;
    }
    buffer.resize(n);
    // "\\?\C:\..." for a drive path; "\\?\UNC\server\..." for a share.
    if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        // Puts back the two leading backslashes of a share: "\\?\UNC\server\x" becomes
        // "\\server\x".
        buffer = L"\\\\" + buffer.substr(8);
    } else if (buffer.compare(0, 4, L"\\\\?\\") == 0) {
        buffer = buffer.substr(4);
    }
    resolved = Narrow(buffer.data(), buffer.size());
    return true;
}

// Nothing is flushed here; RenameOver asks for write-through on the move itself.
bool SyncFolder(const std::string&) {
    return true;
}

bool RemoveName(const std::string& path, int& error) {
    if (::DeleteFileW(Wide(path).c_str())) return true;
    error = LastErrno();
    return false;
}

bool RemoveFolder(const std::string& path) {
    return ::RemoveDirectoryW(Wide(path).c_str()) != 0;
}

// MOVEFILE_COPY_ALLOWED is left out on purpose of the contract: a move to another volume fails
// with EXDEV instead of turning into a copy that could be seen half written.
bool RenameOver(const std::string& from, const std::string& to, int& error) {
    if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    error = LastErrno();
    return false;
}

bool HardLink(const std::string& from, const std::string& to, int& error) {
    // The system call takes the new name first and the existing file second, the reverse of this
    // function's order.
    if (::CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr)) return true;
    error = LastErrno();
    return false;
}

// CREATE_NEW makes the check and the creation one step, so a name is never taken over from another
// process. The empty file stays behind to hold the name after the handle is closed. Only EEXIST
// leads to another try; after 100 clashes error is still EEXIST.
bool CreateUniqueFile(const std::string& prefix, std::string& path, int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomLetters();
        const HANDLE h = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            path = name;
            return true;
        }
        error = LastErrno();
        if (error != EEXIST) return false;
    }
    return false;
}

bool CreateUniqueFolder(const std::string& prefix, std::string& path, int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomLetters();
        if (::CreateDirectoryW(Wide(name).c_str(), nullptr)) {
            path = name;
            return true;
        }
        error = LastErrno();
        if (error != EEXIST) return false;
    }
    return false;
}

std::string TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH + 1) return ".";
    // The system's answer ends in a backslash, which is trimmed so that callers can add their own.
    // The size limit of 3 keeps a drive root whole: "C:\Temp\" becomes "C:\Temp", but "C:\" stays.
    std::string folder = Narrow(buffer, n);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// Names are appended to whatever the vector holds, and the whole vector is then sorted, since the
// system promises no useful order.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& error) {
    WIN32_FIND_DATAW found{};
    const HANDLE h = ::FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return false;
    }
    do {
        const std::string name = Narrow(found.cFileName, std::wcslen(found.cFileName));
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    std::sort(names.begin(), names.end());
    return true;
}

std::string ProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A truncated path returns n equal to the buffer size, so only a strictly smaller n is
        // complete. Otherwise the buffer doubles, 260 to 520 to 1040, and the call is repeated.
        if (n < buffer.size()) return Narrow(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

bool VolumeSpace(const std::string& folder, std::uint64_t& available, bool& readOnly) {
    ULARGE_INTEGER free{};
    if (!::GetDiskFreeSpaceExW(Wide(folder).c_str(), &free, nullptr, nullptr)) return false;
    // The first output counts bytes available to the calling user, which a quota can make smaller
    // than the volume's free space.
    available = free.QuadPart;
    readOnly = false;
    return true;
}

bool SetMode(const std::string&, unsigned, int&) {
    return true;
}

bool FolderAcceptsFiles(const std::string& folder, int& error) {
    // Its security is only known by trying; a real run says so when it cannot create its file.
    if (KindOfTarget(folder, error) == FileKind::kFolder) return true;
    // KindOfTarget leaves error untouched when the name exists but is no folder, so ENOTDIR is
    // filled in only if the caller passed error in as 0.
    if (error == 0) error = ENOTDIR;
    return false;
}

bool ModeOf(const std::string&, unsigned& mode) {
    mode = 0;
    return true;
}

bool InUseByAnotherProgram(const std::string& path) {
    // Asking for the right to delete clashes with any handle that does not share it, which is
    // what keeps a rename over the file from working.
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    // Other failures, such as a missing file, do not count as in use.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool CreateFolder(const std::string& path, unsigned, int& error) {
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
    error = LastErrno();
    return false;
}

bool IsProgramFile(const std::string& path) {
    // The size test comes first because size() - 4 would wrap around for shorter paths.
    return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".exe") == 0 ||
                                path.compare(path.size() - 4, 4, ".EXE") == 0);
}

// Binary mode stops the C runtime from turning "\n" into "\r\n" and from ending input at Ctrl-Z,
// so bytes pass unchanged.
void PrepareStandardStreams() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
}

bool IsTerminal(int fd) {
    // Descriptor 0 asks about standard input, any other number about standard error.
    // GetConsoleMode succeeds only on a console, so a file or pipe gives false.
    const HANDLE h = ::GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both window edges are inclusive: Left 0 and Right 119 make 120 columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        // atoi gives 0 for text that is no number, which falls through to 80.
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

#else

// ---- POSIX ----

namespace {

// kLink can only come from an lstat mode, since stat reports the target.
FileKind KindFromMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::kRegular;
    if (S_ISDIR(mode)) return FileKind::kFolder;
    if (S_ISLNK(mode)) return FileKind::kLink;
    return FileKind::kOther;
}

}  // namespace

// System errors are errno values already, so the code passes through.
int ErrnoFromSystemError(unsigned long code) {
    return static_cast<int>(code);
}

FileKind KindOfName(const std::string& path, int& error) {
    struct stat st {};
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

// Device and inode together identify a file; an inode number alone may recur on another device.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool ResolvePath(const std::string& path, std::string& resolved, int& error) {
    // With a null buffer realpath allocates the result, which must be freed here once copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        error = errno;
        return false;
    }
    resolved = real;
    std::free(real);
    return true;
}

// A rename or new name survives a power cut only once its folder is synced too. A folder that
// cannot be opened, and a file system that answers EINVAL or ENOTSUP, count as success, as there
// is nothing more to be done.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    // close may change errno, so it is put back for a caller that wants the reason after false.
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

bool RenameOver(const std::string& from, const std::string& to, int& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno;
    return false;
}

bool HardLink(const std::string& from, const std::string& to, int& error) {
    // AT_SYMLINK_FOLLOW links to the file a symbolic link points at, not to the link itself.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    error = errno;
    return false;
}

bool CreateUniqueFile(const std::string& prefix, std::string& path, int& error) {
    std::string name = prefix + "XXXXXX";
    // The call replaces the six X's in place, so it needs a writable copy, and path is assigned
    // only once the file exists.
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
    // An empty TMPDIR is treated like an unset one.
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
            // Copied at once, because the entry may be overwritten by the next readdir.
            names.emplace_back(e->d_name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

std::string ProgramPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink writes no terminator, so the length must come from n.
    return std::string(path, static_cast<std::size_t>(n));
}

bool VolumeSpace(const std::string& folder, std::uint64_t& available, bool& readOnly) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
    // blocks of 4096 make 4096000 bytes. The cast comes first so that the product is computed in
    // 64 bits.
    available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    readOnly = (fs.f_flag & ST_RDONLY) != 0;
    return true;
}

bool SetMode(const std::string& path, unsigned mode, int& error) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    error = errno;
    return false;
}

bool CreateFolder(const std::string& path, unsigned mode, int& error) {
    // The umask still applies: mode 0777 under umask 022 creates 0755. SetMode's chmod is not
    // reduced this way.
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    error = errno;
    return false;
}

bool FolderAcceptsFiles(const std::string& folder, int& error) {
    // Creating a name in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
    error = errno;
    return false;
}

bool ModeOf(const std::string& path, unsigned& mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // The mask drops the file type and keeps permissions plus the set-id and sticky bits: 0100644
    // becomes 0644.
    mode = static_cast<unsigned>(st.st_mode & 07777);
    return true;
}

// An open file does not stop a rename over its name here; whoever holds it keeps the old contents.
bool InUseByAnotherProgram(const std::string&) {
    return false;
}

bool IsProgramFile(const std::string& path) {
    struct stat st {};
    // One execute bit is enough, whether for owner, group or others.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

void PrepareStandardStreams() {}

bool IsTerminal(int fd) {
    return ::isatty(fd) != 0;
}

int TerminalColumns() {
    struct winsize size {};
    // Some terminals report a width of 0, which counts as unknown and moves on to COLUMNS.
    if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

#endif

// Picks out errors that say a hard link cannot be made between these places, as opposed to ENOENT
// or EEXIST, which concern the names. EPERM belongs here because Linux returns it for file systems
// without hard links. EOPNOTSUPP is compared only where its value differs from ENOTSUP.
bool LinkImpossible(int error) {
    return error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP ||
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
           error == EOPNOTSUPP ||
#endif
           error == ENOSYS;
}

}  // namespace rpkg::cli
