// The dispatch table behind the Win32-shaped file functions.
#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {

// Sends every file call through one process-wide table of function pointers, so an entry put into
// the table changes what all later callers get. The wrappers keep no state of their own and pass
// arguments and results through unchanged. Two entries, copyFileRange and startThread, may be null
// and are tested before use; the others are called untested, so a replacement table must fill
// them.
SystemCalls& ActiveSystemCalls() {
    // Built from the native calls on first use, which C++ makes safe against two threads arriving
    // together. The reference returned is writable, and later changes to the entries are not
    // synchronised.
    static SystemCalls calls = NativeSystemCalls();
    return calls;
}

void ResetSystemCalls() {
    // Overwrites the entries in place, so references to the table obtained earlier stay valid and
    // see the native calls.
    ActiveSystemCalls() = NativeSystemCalls();
}

HANDLE RPKG_WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                               LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                               DWORD flagsAndAttributes, HANDLE templateFile) {
    return ActiveSystemCalls().createFile(fileName, desiredAccess, shareMode, securityAttributes,
                                          creationDisposition, flagsAndAttributes, templateFile);
}

BOOL RPKG_WINAPI ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                          LPOVERLAPPED overlapped) {
    return ActiveSystemCalls().readFile(file, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL RPKG_WINAPI WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                           LPOVERLAPPED overlapped) {
    return ActiveSystemCalls().writeFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
}

DWORD RPKG_WINAPI GetFileSize(HANDLE file, DWORD* fileSizeHigh) {
    return ActiveSystemCalls().getFileSize(file, fileSizeHigh);
}

DWORD RPKG_WINAPI SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                                 DWORD moveMethod) {
    return ActiveSystemCalls().setFilePointer(file, distanceToMove, distanceToMoveHigh, moveMethod);
}

BOOL RPKG_WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove,
                                  LARGE_INTEGER* newFilePointer, DWORD moveMethod) {
    return ActiveSystemCalls().setFilePointerEx(file, distanceToMove, newFilePointer, moveMethod);
}

BOOL RPKG_WINAPI SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) {
    return ActiveSystemCalls().setFileAttributes(fileName, fileAttributes);
}

BOOL RPKG_WINAPI CloseHandle(HANDLE object) {
    return ActiveSystemCalls().closeHandle(object);
}

BOOL RPKG_WINAPI FlushFileBuffers(HANDLE file) {
    return ActiveSystemCalls().flushFileBuffers(file);
}

BOOL RPKG_WINAPI DeleteFileA(LPCSTR fileName) {
    return ActiveSystemCalls().deleteFile(fileName);
}

BOOL RPKG_WINAPI RemoveDirectoryA(LPCSTR pathName) {
    return ActiveSystemCalls().removeDirectory(pathName);
}

BOOL RPKG_WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    return ActiveSystemCalls().moveFileEx(existingFileName, newFileName, flags);
}

BOOL RPKG_WINAPI CopyFileRange(HANDLE from, std::uint64_t fromOffset, HANDLE to,
                               std::uint64_t toOffset, std::uint64_t length,
                               std::uint64_t* copied) {
    if (ActiveSystemCalls().copyFileRange == nullptr) {
        // The count is cleared before failing, so a caller that reads it after a refusal sees 0
        // bytes copied and not an old value.
        if (copied != nullptr) *copied = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    return ActiveSystemCalls().copyFileRange(from, fromOffset, to, toOffset, length, copied);
}

WorkerThread* StartThread(void (*run)(void*), void* context) {
    // A null result means no thread was started and run was not called; the caller still has the
    // work to do.
    if (ActiveSystemCalls().startThread == nullptr) return nullptr;
    return ActiveSystemCalls().startThread(run, context);
}

}  // namespace rpkgpatch::platform
