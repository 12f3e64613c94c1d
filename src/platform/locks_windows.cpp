// The lock file on Windows: CreateFileW with all three share modes, so that the name stays
// removable while the file is open; LockFileEx on its first byte; the volume and file index
// to tell whether the name still leads to the open file.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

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

void CloseLockFile(LockFile file) {
    ::CloseHandle(AsHandle(file));
}

}  // namespace rpkg::os
