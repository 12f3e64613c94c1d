// ReadWholeFile and WriteWholeFile: one open, one job, one close, through substitutable calls.
#include <cstring>

#include "rpkgpatch/dict_files.h"

namespace rpkgpatch {

// The Win32 names unqualified: on Windows the constants are the system headers' macros.
using namespace platform;

namespace {

// Closes the handle if the job in between throws (a replacement may), so that no handle
// outlives the call; a close that throws in turn is swallowed, the call fails anyway.
class HandleCloser {
  public:
    HandleCloser(HANDLE handle, CloseHandleFn close) : handle_(handle), close_(close) {}
    ~HandleCloser() {
        if (closed_) return;
        try {
            close_(handle_);
        } catch (...) {
        }
    }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    // The normal close, whose exception (if any) reaches the caller's handler.
    bool Close() {
        closed_ = true;
        return close_(handle_) != FALSE;
    }

  private:
    HANDLE handle_;
    CloseHandleFn close_;
    bool closed_ = false;
};

LONG Low(std::int64_t value) {
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

LONG High(std::int64_t value) {
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
}

}  // namespace

std::int32_t ReadWholeFile(const char* path, void* buffer, std::int64_t offset,
                           std::uint64_t length, CreateFileAFn createFile, ReadFileFn readFile,
                           GetFileSizeFn getFileSize, SetFilePointerFn setFilePointer,
                           CloseHandleFn closeHandle) {
    if (path == nullptr) return -1;
    try {
        if (createFile == nullptr) createFile = CreateFileA;
        if (readFile == nullptr) readFile = ReadFile;
        if (getFileSize == nullptr) getFileSize = GetFileSize;
        if (setFilePointer == nullptr) setFilePointer = SetFilePointer;
        if (closeHandle == nullptr) closeHandle = CloseHandle;

        const HANDLE file = createFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return -1;
        HandleCloser closer(file, closeHandle);
        // Only the low half of the size is reported; the failure value (all ones) becomes -1.
        DWORD sizeHigh = 0;
        const DWORD size = getFileSize(file, &sizeHigh);
        LONG offsetHigh = High(offset);
        SetLastError(ERROR_SUCCESS);
        const DWORD position = setFilePointer(file, Low(offset), &offsetHigh, FILE_BEGIN);
        std::int32_t result = static_cast<std::int32_t>(size);
        if (buffer != nullptr) {
            // A failed positioning would read from wherever the handle stands: other bytes.
            if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
                closer.Close();
                return -1;
            }
            DWORD bytesRead = 0;
            const BOOL ok = readFile(file, buffer, static_cast<DWORD>(length), &bytesRead, nullptr);
            result = ok ? static_cast<std::int32_t>(bytesRead) : -1;
        }
        closer.Close();
        return result;
    } catch (...) {
        return -1;
    }
}

std::int32_t WriteWholeFile(const char* path, const void* data, std::int64_t offset,
                            std::uint64_t length, std::uint32_t disposition,
                            CreateFileAFn createFile, WriteFileFn writeFile,
                            SetFileAttributesAFn setFileAttributes, SetFilePointerFn setFilePointer,
                            CloseHandleFn closeHandle) {
    if (path == nullptr || data == nullptr) return -1;
    try {
        if (createFile == nullptr) createFile = CreateFileA;
        if (writeFile == nullptr) writeFile = WriteFile;
        if (setFileAttributes == nullptr) setFileAttributes = SetFileAttributesA;
        if (setFilePointer == nullptr) setFilePointer = SetFilePointer;
        if (closeHandle == nullptr) closeHandle = CloseHandle;

        // Clears read-only (and on Windows hidden and system) so that the open can write; the
        // file need not exist yet, so the result does not matter.
        setFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
        const HANDLE file = createFile(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return -1;
        HandleCloser closer(file, closeHandle);
        SetLastError(ERROR_SUCCESS);
        DWORD position;
        if (offset == -1) {
            position = setFilePointer(file, 0, nullptr, FILE_END);
        } else {
            LONG offsetHigh = High(offset);
            position = setFilePointer(file, Low(offset), &offsetHigh, FILE_BEGIN);
        }
        // A failed positioning leaves the handle at the start of the file, and an append would
        // then overwrite what the file holds; nothing is written.
        if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
            closer.Close();
            return -1;
        }
        const DWORD count = length == 0
                                ? static_cast<DWORD>(std::strlen(static_cast<const char*>(data)))
                                : static_cast<DWORD>(length);
        DWORD bytesWritten = 0;
        const BOOL ok = writeFile(file, data, count, &bytesWritten, nullptr);
        const std::int32_t result = ok ? static_cast<std::int32_t>(bytesWritten) : -1;
        // Bytes whose close failed may never reach the file.
        if (!closer.Close()) return -1;
        return result;
    } catch (...) {
        return -1;
    }
}

}  // namespace rpkgpatch
