// Names on Windows: UTF-8 paths through the wide calls, so that Chinese names work under any
// code page; a link is a reparse point; files are told apart by volume and file index.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <random>

#include "platform/errors.h"
#include "platform/names.h"
#include "platform/wide_windows.h"

namespace rpkg::os {

// The first call only counts the UTF-16 units and the second fills them in; the two bytes of "é"
// become one unit. The length is passed explicitly, so no terminator is counted. Empty text
// returns early because the system call treats a length of 0 as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// `length` counts UTF-16 units, not bytes, and the text needs no terminator. The result can be
// longer than the input: one unit for "é" gives two bytes.
std::string Narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &narrow[0], n, nullptr,
                          nullptr);
    return narrow;
}

// Call it straight after the call that failed: any system call in between, CloseHandle included,
// may replace the thread's last error.
int LastErrno() {
    return ErrnoFromSystemError(::GetLastError());
}

namespace {

std::string RandomLetters() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once, at the first call. Clock and process id are mixed in so that two processes
    // still draw different letters should the random device give both the same number.
    static std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(::GetCurrentProcessId())};
    std::string letters(6, 'x');
    // sizeof counts the terminating zero too, so 1 is taken off: 62 characters, indexes 0 to 61.
    // Uniqueness does not rest on these letters; the callers create exclusively and try again.
    for (char& c : letters) c = kChars[random() % (sizeof kChars - 1)];
    return letters;
}

// The reparse attribute is not looked at here, so KindOfName has to test for a link before it
// asks.
FileKind KindFromAttributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kOther;
    return FileKind::kRegular;
}

// An access of 0 asks for information only, so the open works even while another program holds the
// file without sharing it. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all. Links are
// followed, as the flag that stops at a reparse point is absent. The caller closes the handle.
HANDLE OpenForQuery(const std::string& path) {
    return ::CreateFileW(Wide(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileKind KindOfName(const std::string& path, int& error) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
        error = LastErrno();
        return FileKind::kMissing;
    }
    // This test comes first because a junction or a link to a folder carries the directory
    // attribute too and would otherwise pass for a folder.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::kLink;
    return KindFromAttributes(data.dwFileAttributes);
}

FileKind KindOfTarget(const std::string& path, int& error) {
    const FileKind named = KindOfName(path, error);
    // Only a link needs the costlier open that follows it. If its target is gone the open fails,
    // and the answer is kMissing although the name exists.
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

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const HANDLE h = OpenForQuery(*paths[i]);
        // A path that cannot be opened counts as a different file, as on POSIX.
        if (h == INVALID_HANDLE_VALUE) return false;
        const BOOL ok = ::GetFileInformationByHandle(h, &info[i]);
        ::CloseHandle(h);
        if (!ok) return false;
    }
    // The index comes in two 32-bit halves and is unique only within its volume, so all three
    // numbers must agree.
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool IsAnotherNameOf(const std::string& path, const std::string& name) {
    // The command makes no links here, so the name's own file is the one it leads to.
    return SameFile(path, name);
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
    // On success n is the length without the terminator and so below the buffer's size; when the
    // buffer is too small it is the size needed, terminator included. For a path of 300 characters
    // the first call returns 301, the buffer grows to 302 and the second call returns 300.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h, &buffer[0], static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED);
    }
    // Taken before CloseHandle, which may overwrite it. It is used only if the check below finds
    // that the call failed.
    const DWORD lastError = ::GetLastError();
    ::CloseHandle(h);
    if (n == 0 || n >= buffer.size()) {
        error = ErrnoFromSystemError(lastError);
        return false;
    }
    // Cuts the unused rest of the buffer. The share prefix has to be tested before the shorter
    // one, which it also begins with: stripping only four characters from "\\?\UNC\server\x" would
    // leave "UNC\server\x".
    buffer.resize(n);
    // "\\?\C:\..." for a drive path; "\\?\UNC\server\..." for a share.
    if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        buffer = L"\\\\" + buffer.substr(8);
    } else if (buffer.compare(0, 4, L"\\\\?\\") == 0) {
        buffer = buffer.substr(4);
    }
    resolved = Narrow(buffer.data(), buffer.size());
    return true;
}

std::size_t LastSeparator(const std::string& path) {
    // Either separator counts, whichever comes last: "a/b\c" gives 3.
    return path.find_last_of("/\\");
}

bool BackslashSeparatesFolders() {
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    // "C:\name": the drive's root folder, not the drive's current one.
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    // "C:name" lies in the drive's current folder, which is written "C:". LastName returns the
    // matching "name".
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return slash == std::string::npos ? "."
           : slash == 0               ? path.substr(0, 1)
                                      : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    if (slash != std::string::npos) return path.substr(slash + 1);
    // "C:name": the name in the drive's current folder.
    if (path.size() >= 2 && path[1] == ':') return path.substr(2);
    return path;
}

bool SyncFolder(const std::string&) {
    // RenameOver and RenameNoReplaceNow ask for write-through themselves, so no separate step is
    // needed after them.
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

bool RemoveTree(const std::string& path, int& error) {
    const std::wstring wide = Wide(path);
    // These are the attributes of the name itself, so a link shows its reparse attribute here and
    // is not followed.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        // A name that is already gone is success, so a tree that something else is deleting at the
        // same time does not stop the removal.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        error = ErrnoFromSystemError(code);
        return false;
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link to a folder (a junction or a symbolic link) is a folder's name of its own: removed
    // as an empty folder, and what it leads to stays.
    if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        std::vector<std::string> names;
        // ListFolder closes its search handle before it returns, so none is left open on the
        // folder when its turn to be removed comes.
        if (!ListFolder(path, names, error)) return false;
        for (const std::string& name : names) {
            if (!RemoveTree(JoinPath(path, name), error)) return false;
        }
    }
    // The two calls are not interchangeable: DeleteFileW refuses folders and links to folders, and
    // RemoveDirectoryW refuses files. A folder must be empty by now.
    if (folder ? ::RemoveDirectoryW(wide.c_str()) : ::DeleteFileW(wide.c_str())) return true;
    error = LastErrno();
    return false;
}

bool RenameOver(const std::string& from, const std::string& to, int& error) {
    // MOVEFILE_COPY_ALLOWED is left out on purpose of the one-step promise: between volumes the
    // call fails instead of copying, which would show a half-written `to`. Write-through makes it
    // return only once the move is on the disk.
    if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    error = LastErrno();
    return false;
}

bool IdentityOf(const std::string& path, FileIdentity& identity, int& error) {
    // Of the name itself: a reparse point is not followed.
    const HANDLE h = ::CreateFileW(
        Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    // The error is read before CloseHandle can change it. Unlike most functions here, this one
    // sets `error` to 0 on success.
    error = ok ? 0 : LastErrno();
    ::CloseHandle(h);
    if (!ok) return false;
    identity.volume = info.dwVolumeSerialNumber;
    // The halves join into one 64-bit number: high 1 and low 2 give 4294967298. The creation time
    // below is put together the same way.
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // The index of an NTFS file carries a sequence number; other volumes may give a gone file's
    // index again, and the time a file was made tells the new one from the old.
    identity.made = (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                    info.ftCreationTime.dwLowDateTime;
    identity.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

bool RenameNoReplaceNow(const std::string& from, const std::string& to, int& error) {
    // Without MOVEFILE_REPLACE_EXISTING the rename fails on an existing name.
    if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    error = LastErrno();
    return false;
}

bool ExchangeNames(const std::string&, const std::string&, int& error) {
    // ENOTSUP, and not some other failure, tells the caller that no swap exists here and that the
    // old file has to be moved aside.
    error = ENOTSUP;
    return false;
}

bool HardLink(const std::string& from, const std::string& to, int& error) {
    // The system call takes the new name first and the existing file second, the reverse of this
    // function's parameters.
    if (::CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr)) return true;
    error = LastErrno();
    return false;
}

bool LinkImpossible(int error) {
    // What ErrnoFromSystemError makes of a volume without links (FAT, a share) or of a file with
    // as many links as it can have.
    return error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP ||
           error == ENOSYS;
}

bool CreateUniqueFile(const std::string& prefix, std::string& path, int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomLetters();
        // CREATE_NEW checks for the name and creates it in one step, so two processes that draw
        // the same letters cannot both succeed.
        const HANDLE h = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            path = name;
            return true;
        }
        error = LastErrno();
        // Only a name already taken is worth another draw; a missing folder or a denied access
        // would fail the same way each time. After 100 taken names the result is false with EEXIST
        // still in `error`.
        if (error != EEXIST) return false;
    }
    return false;
}

bool CreateUniqueFolder(const std::string& prefix, std::string& path, int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomLetters();
        // CreateDirectoryW fails on any existing name, file or folder, which makes it as exclusive
        // as CREATE_NEW is for files.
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
    // 0 means failure, and a value above the buffer's size is the room that would have been
    // needed. Either way the current folder serves instead.
    if (n == 0 || n > MAX_PATH + 1) return ".";
    // The system's answer ends in a backslash, which the loop removes: "C:\Temp\" becomes
    // "C:\Temp". It stops at three characters so that "C:\" stays the root and does not turn into
    // "C:", the drive's current folder.
    std::string folder = Narrow(buffer, n);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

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
    // The system's own order depends on the file system, so the names are sorted by their UTF-8
    // bytes, as on POSIX. Names already in the vector are kept and sorted along, so callers pass
    // an empty one.
    std::sort(names.begin(), names.end());
    return true;
}

bool SizeOfFile(const std::string& path, std::uint64_t& size, int& error) {
    const HANDLE h = OpenForQuery(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    // Read while the handle is still open, because closing it may replace the last error.
    if (!ok) error = LastErrno();
    ::CloseHandle(h);
    if (!ok) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = EISDIR;
        return false;
    }
    // The high half counts units of 4 GiB: high 1 and low 10 give 4294967306 bytes.
    size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

bool VolumeSpace(const std::string& folder, std::uint64_t& available, bool& readOnly) {
    ULARGE_INTEGER free{};
    // The first result is what this user may still use, quotas included, and not all that is free
    // on the volume.
    if (!::GetDiskFreeSpaceExW(Wide(folder).c_str(), &free, nullptr, nullptr)) return false;
    available = free.QuadPart;
    readOnly = false;
    return true;
}

bool CreateFolder(const std::string& path, unsigned, int& error) {
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
    error = LastErrno();
    return false;
}

bool FolderAcceptsFiles(const std::string& folder, int& error) {
    // Its security is only known by trying; a real run says so when it cannot create its file.
    if (KindOfTarget(folder, error) == FileKind::kFolder) return true;
    // KindOfTarget does not touch `error` when the path names a file, so ENOTDIR is filled in only
    // if the caller passed in 0. A missing path keeps the error it was given.
    if (error == 0) error = ENOTDIR;
    return false;
}

bool ModeOf(const std::string&, unsigned& mode) {
    // Success with 0, so that code which copies a file's mode by ModeOf and SetMode runs unchanged
    // and has no effect here.
    mode = 0;
    return true;
}

bool SetMode(const std::string&, unsigned, int&) {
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
    // Only a sharing violation means that someone holds the file. A missing file or a denied
    // access also fails to open but answers false; WhyNotReplaceable tells the denied case apart.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

int WhyNotReplaceable(const std::string& path) {
    // The rename asks for the right to delete the file, which a handle that does not share
    // deleting refuses, and which the file's security or its read-only attribute may deny.
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION) return EBUSY;
        // Any other failure, such as a file that is not there, is no reason of the two asked about
        // and gives 0.
        return error == ERROR_ACCESS_DENIED ? EACCES : 0;
    }
    ::CloseHandle(h);
    // The open can succeed on a read-only file, yet a rename over it is refused, so the attribute
    // is asked for separately.
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0
               ? EACCES
               : 0;
}

// ---- programs ----

std::string ProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and n equals the buffer's size, so only a smaller n
        // proves it whole. Otherwise the buffer doubles, from 260 to 520 to 1040, and the call is
        // repeated.
        if (n < buffer.size()) return Narrow(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

std::string RunningProgramImage() {
    return ProgramPath();
}

std::string ProgramFileName(const std::string& name) {
    // `name` comes without an extension: "tool" gives "tool.exe", while "tool.exe" would get a
    // second one.
    return name + ".exe";
}

bool IsProgramFile(const std::string& path) {
    // The name alone decides and the disk is not asked. The length test comes first because size()
    // - 4 would wrap around for a shorter path.
    return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".exe") == 0 ||
                                path.compare(path.size() - 4, 4, ".EXE") == 0);
}

std::string CommandInCurrentFolder(const std::string& name) {
    return name;
}

}  // namespace rpkg::os
