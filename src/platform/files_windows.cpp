// The Win32 file functions on Windows: the real API.
//
// The table entries are thin wrappers so that each has exactly the type of its table slot, whatever
// spelling the system headers give the parameters (LPVOID, LPDWORD, LPCVOID); LARGE_INTEGER and
// SYSTEMTIME are the library's own structures and are copied field by field. SameFile and
// ListDirectory are not dispatched; they call the system directly, as their POSIX renderings do.
// Beside them, the library's second thread (CreateThread) and its wakeup event (an auto-reset
// event object).
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {
namespace {

HANDLE WINAPI WinCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                             LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                             DWORD flagsAndAttributes, HANDLE templateFile) {
    return ::CreateFileA(fileName, desiredAccess, shareMode, securityAttributes,
                         creationDisposition, flagsAndAttributes, templateFile);
}

BOOL WINAPI WinReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                        LPOVERLAPPED overlapped) {
    return ::ReadFile(file, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WINAPI WinWriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                         LPOVERLAPPED overlapped) {
    return ::WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
}

DWORD WINAPI WinGetFileSize(HANDLE file, DWORD* fileSizeHigh) {
    return ::GetFileSize(file, fileSizeHigh);
}

DWORD WINAPI WinSetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                               DWORD moveMethod) {
    return ::SetFilePointer(file, distanceToMove, distanceToMoveHigh, moveMethod);
}

BOOL WINAPI WinSetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove,
                                LARGE_INTEGER* newFilePointer, DWORD moveMethod) {
    ::LARGE_INTEGER distance;
    distance.QuadPart = distanceToMove.QuadPart;
    ::LARGE_INTEGER position;
    position.QuadPart = 0;
    const BOOL ok =
        ::SetFilePointerEx(file, distance, newFilePointer ? &position : nullptr, moveMethod);
    if (ok && newFilePointer != nullptr) newFilePointer->QuadPart = position.QuadPart;
    return ok;
}

BOOL WINAPI WinSetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) {
    return ::SetFileAttributesA(fileName, fileAttributes);
}

BOOL WINAPI WinCloseHandle(HANDLE object) {
    return ::CloseHandle(object);
}

BOOL WINAPI WinFlushFileBuffers(HANDLE file) {
    return ::FlushFileBuffers(file);
}

BOOL WINAPI WinDeleteFileA(LPCSTR fileName) {
    return ::DeleteFileA(fileName);
}

BOOL WINAPI WinRemoveDirectoryA(LPCSTR pathName) {
    return ::RemoveDirectoryA(pathName);
}

BOOL WINAPI WinMoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    return ::MoveFileExA(existingFileName, newFileName, flags);
}

// Identity of an existing file or directory: volume serial number and file index.
bool IdentityOf(LPCSTR path, BY_HANDLE_FILE_INFORMATION& info) {
    // No access rights and every share mode: the query neither needs them nor disturbs another
    // open. Backup semantics let a directory be opened too.
    HANDLE h = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    return ok != FALSE;
}

}  // namespace

// The library's second thread: the system's thread and what it runs.
struct WorkerThread {
    HANDLE handle;
    void (*run)(void*);
    void* context;
};

namespace {

DWORD WINAPI RunWorker(LPVOID record) {
    auto* thread = static_cast<WorkerThread*>(record);
    thread->run(thread->context);
    return 0;
}

WorkerThread* WinStartThread(void (*run)(void*), void* context) {
    auto* thread = new (std::nothrow) WorkerThread{nullptr, run, context};
    if (thread == nullptr) return nullptr;
    thread->handle = ::CreateThread(nullptr, 0, RunWorker, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        delete thread;
        return nullptr;
    }
    return thread;
}

}  // namespace

void JoinThread(WorkerThread* thread) {
    if (thread == nullptr) return;
    ::WaitForSingleObject(thread->handle, INFINITE);
    ::CloseHandle(thread->handle);
    delete thread;
}

// An auto-reset event of the system's; the library's CloseHandle is for files only.
WakeEvent::WakeEvent() : state_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

WakeEvent::~WakeEvent() {
    if (state_ != nullptr) ::CloseHandle(state_);
}

void WakeEvent::Set() {
    ::SetEvent(state_);
}

void WakeEvent::Wait() {
    ::WaitForSingleObject(state_, INFINITE);
}

const SystemCalls& NativeSystemCalls() {
    // Filled by name: a slot left out (an in-kernel file copy, which Windows does not offer for
    // two open handles) stays null, and the callers fall back to their own way.
    static const SystemCalls calls = [] {
        SystemCalls c{};
        c.createFile = WinCreateFileA;
        c.readFile = WinReadFile;
        c.writeFile = WinWriteFile;
        c.getFileSize = WinGetFileSize;
        c.setFilePointer = WinSetFilePointer;
        c.setFilePointerEx = WinSetFilePointerEx;
        c.setFileAttributes = WinSetFileAttributesA;
        c.closeHandle = WinCloseHandle;
        c.flushFileBuffers = WinFlushFileBuffers;
        c.deleteFile = WinDeleteFileA;
        c.removeDirectory = WinRemoveDirectoryA;
        c.moveFileEx = WinMoveFileExA;
        c.startThread = WinStartThread;
        return c;
    }();
    return calls;
}

DWORD GetLastError() {
    return ::GetLastError();
}
void SetLastError(DWORD error) {
    ::SetLastError(error);
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
    return ::GetCurrentDirectoryA(bufferLength, buffer);
}

void GetSystemTime(SYSTEMTIME* systemTime) {
    if (systemTime == nullptr) return;
    ::SYSTEMTIME now;
    ::GetSystemTime(&now);
    systemTime->wYear = now.wYear;
    systemTime->wMonth = now.wMonth;
    systemTime->wDayOfWeek = now.wDayOfWeek;
    systemTime->wDay = now.wDay;
    systemTime->wHour = now.wHour;
    systemTime->wMinute = now.wMinute;
    systemTime->wSecond = now.wSecond;
    systemTime->wMilliseconds = now.wMilliseconds;
}

bool SameFile(LPCSTR first, LPCSTR second) {
    if (first == nullptr || second == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (!IdentityOf(first, a) || !IdentityOf(second, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool ListDirectory(LPCSTR path, std::vector<std::string>& names) {
    names.clear();
    if (path == nullptr) return false;
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
        pattern.back() != ':') {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        // The root of an empty volume has no "." and "..": nothing found is then an empty list,
        // provided the path is a directory at all.
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        const DWORD attributes = ::GetFileAttributesA(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    do {
        if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) {
            continue;
        }
        names.emplace_back(found.cFileName);
    } while (::FindNextFileA(h, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(h);
    return error == ERROR_NO_MORE_FILES;
}

}  // namespace rpkgpatch::platform
