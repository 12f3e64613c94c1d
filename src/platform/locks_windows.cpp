// The lock file on Windows: CreateFileW with all three share modes, so that the name stays
// removable while the file is open; LockFileEx on its first byte (the package's lock) or on the
// whole of it (a run's lock on its temporary names); the volume and file index to tell whether
// the name still leads to the open file.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/locks.h"
#include "platform/wide_windows.h"

namespace rpkg::os {
namespace {

HANDLE AsHandle(LockFile file) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

}  // namespace

LockFileOpen OpenLockFile(const std::string& path, LockFile& file, int& error) {
    HANDLE h = INVALID_HANDLE_VALUE;
    // A name that the run before us has just removed, while it still holds the file open, is
    // "delete pending" and refuses every open until that handle is closed, a moment later.
    for (int attempt = 0; attempt < 50; ++attempt) {
        h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED) break;
        ::Sleep(10);
    }
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return LockFileOpen::kCannotCreate;
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return LockFileOpen::kNotRegular;
    }
    file = static_cast<LockFile>(reinterpret_cast<std::intptr_t>(h));
    return LockFileOpen::kOpened;
}

LockTry TryLockExclusive(LockFile file, int& error) {
    OVERLAPPED at{};
    if (::LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at)) {
        return LockTry::kLocked;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockTry::kBusy;
    error = ErrnoFromSystemError(code);
    return LockTry::kFailed;
}

bool StillNamedBy(LockFile file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    if (!::GetFileInformationByHandle(AsHandle(file), &open)) return false;
    const HANDLE h =
        ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = ::GetFileInformationByHandle(h, &named);
    ::CloseHandle(h);
    return ok && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

namespace {

// A run's lock covers every byte a lock file may have, so that it is the same range for the run
// and for those that look at it; Windows locks are mandatory, and a reader without the lock
// cannot read the mark.
constexpr DWORD kWholeLow = 0xFFFFFFFF;
constexpr DWORD kWholeHigh = 0xFFFFFFFF;

LockTry LockRun(HANDLE h, bool exclusive, int& error) {
    OVERLAPPED at{};
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    if (::LockFileEx(h, flags, 0, kWholeLow, kWholeHigh, &at)) return LockTry::kLocked;
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return LockTry::kBusy;
    error = ErrnoFromSystemError(code);
    return LockTry::kFailed;
}

}  // namespace

LockTry CreateRunLock(const std::string& path, const std::string& mark, LockFile& file,
                      int& error) {
    const std::wstring name = Wide(path);
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return LockTry::kFailed;
    }
    LockTry taken = LockRun(h, true, error);
    if (taken == LockTry::kLocked) {
        DWORD written = 0;
        if (!::WriteFile(h, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr) ||
            written != mark.size()) {
            error = LastErrno();
            taken = LockTry::kFailed;
        }
    }
    if (taken != LockTry::kLocked) {
        ::CloseHandle(h);
        ::DeleteFileW(name.c_str());
        return taken;
    }
    file = static_cast<LockFile>(reinterpret_cast<std::intptr_t>(h));
    return LockTry::kLocked;
}

LockFileOpen OpenRunLock(const std::string& path, LockFile& file, int& error) {
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return LockFileOpen::kCannotCreate;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(h);
        return LockFileOpen::kNotRegular;
    }
    file = static_cast<LockFile>(reinterpret_cast<std::intptr_t>(h));
    return LockFileOpen::kOpened;
}

LockTry TryLockRunShared(LockFile file, int& error) {
    return LockRun(AsHandle(file), false, error);
}

bool ReadLockFile(LockFile file, std::size_t limit, std::string& bytes) {
    bytes.assign(limit, '\0');
    OVERLAPPED at{};  // from the first byte
    DWORD got = 0;
    if (!::ReadFile(AsHandle(file), &bytes[0], static_cast<DWORD>(limit), &got, &at)) {
        if (::GetLastError() != ERROR_HANDLE_EOF) return false;
        got = 0;
    }
    bytes.resize(got);
    return true;
}

void CloseLockFile(LockFile file) {
    ::CloseHandle(AsHandle(file));
}

}  // namespace rpkg::os
