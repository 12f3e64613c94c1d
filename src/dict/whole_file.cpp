// ReadWholeFile and WriteWholeFile: one open, one job, one close, through substitutable calls.
#include <cstring>

#include "rpkgpatch/dict_files.h"

namespace rpkgpatch {

namespace pf = platform;

namespace {

// Closes the handle if the job in between throws (a replacement may), so that no handle
// outlives the call; a close that throws in turn is swallowed, the call fails anyway.
class HandleCloser {
  public:
    HandleCloser(pf::HANDLE handle, pf::CloseHandleFn close) : handle_(handle), close_(close) {}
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
    void Close() {
        closed_ = true;
        close_(handle_);
    }

  private:
    pf::HANDLE handle_;
    pf::CloseHandleFn close_;
    bool closed_ = false;
};

pf::LONG Low(std::int64_t value) {
    return static_cast<pf::LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

pf::LONG High(std::int64_t value) {
    return static_cast<pf::LONG>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
}

}  // namespace

std::int32_t ReadWholeFile(const char* path, void* buffer, std::int64_t offset,
                           std::uint64_t length, pf::CreateFileAFn createFile,
                           pf::ReadFileFn readFile, pf::GetFileSizeFn getFileSize,
                           pf::SetFilePointerFn setFilePointer, pf::CloseHandleFn closeHandle) {
    if (path == nullptr) return -1;
    try {
        if (createFile == nullptr) createFile = pf::CreateFileA;
        if (readFile == nullptr) readFile = pf::ReadFile;
        if (getFileSize == nullptr) getFileSize = pf::GetFileSize;
        if (setFilePointer == nullptr) setFilePointer = pf::SetFilePointer;
        if (closeHandle == nullptr) closeHandle = pf::CloseHandle;

        const pf::HANDLE file = createFile(path, pf::GENERIC_READ, pf::FILE_SHARE_READ, nullptr,
                                           pf::OPEN_EXISTING, pf::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == pf::INVALID_HANDLE_VALUE) return -1;
        HandleCloser closer(file, closeHandle);
        // Only the low half of the size is reported; the failure value (all ones) becomes -1.
        pf::DWORD sizeHigh = 0;
        const pf::DWORD size = getFileSize(file, &sizeHigh);
        pf::LONG offsetHigh = High(offset);
        setFilePointer(file, Low(offset), &offsetHigh, pf::FILE_BEGIN);
        std::int32_t result = static_cast<std::int32_t>(size);
        if (buffer != nullptr) {
            pf::DWORD bytesRead = 0;
            const pf::BOOL ok =
                readFile(file, buffer, static_cast<pf::DWORD>(length), &bytesRead, nullptr);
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
                            pf::CreateFileAFn createFile, pf::WriteFileFn writeFile,
                            pf::SetFileAttributesAFn setFileAttributes,
                            pf::SetFilePointerFn setFilePointer, pf::CloseHandleFn closeHandle) {
    if (path == nullptr || data == nullptr) return -1;
    try {
        if (createFile == nullptr) createFile = pf::CreateFileA;
        if (writeFile == nullptr) writeFile = pf::WriteFile;
        if (setFileAttributes == nullptr) setFileAttributes = pf::SetFileAttributesA;
        if (setFilePointer == nullptr) setFilePointer = pf::SetFilePointer;
        if (closeHandle == nullptr) closeHandle = pf::CloseHandle;

        // Clears read-only (and on Windows hidden and system) so that the open can write; the
        // file need not exist yet, so the result does not matter.
        setFileAttributes(path, pf::FILE_ATTRIBUTE_NORMAL);
        const pf::HANDLE file = createFile(path, pf::GENERIC_WRITE, pf::FILE_SHARE_WRITE, nullptr,
                                           disposition, pf::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == pf::INVALID_HANDLE_VALUE) return -1;
        HandleCloser closer(file, closeHandle);
        if (offset == -1) {
            setFilePointer(file, 0, nullptr, pf::FILE_END);
        } else {
            pf::LONG offsetHigh = High(offset);
            setFilePointer(file, Low(offset), &offsetHigh, pf::FILE_BEGIN);
        }
        const pf::DWORD count =
            length == 0 ? static_cast<pf::DWORD>(std::strlen(static_cast<const char*>(data)))
                        : static_cast<pf::DWORD>(length);
        pf::DWORD bytesWritten = 0;
        const pf::BOOL ok = writeFile(file, data, count, &bytesWritten, nullptr);
        const std::int32_t result = ok ? static_cast<std::int32_t>(bytesWritten) : -1;
        closer.Close();
        return result;
    } catch (...) {
        return -1;
    }
}

}  // namespace rpkgpatch
